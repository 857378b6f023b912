#pragma once

#include <functional>

class QObject;

// Runs action on the thread of context (the user-interface thread for every widget) and returns when it
// has run: the worker waits, and the user-interface thread handles the call inside whatever event loop
// it is in (the wait box's modal loop). Called on that thread itself, it runs the action at once.
void RunOnUiThread(QObject* context, const std::function<void()>& action);

// Hands action to the thread of context without waiting; it is dropped if context goes first.
void PostToUiThread(QObject* context, std::function<void()> action);
