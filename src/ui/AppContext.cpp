/*
 * Registers the latest constructed context, which AppContext() then returns.
 */
#include "ui/AppContext.h"

#include <cassert>

namespace {

CAppContext* g_context = nullptr;

}  // namespace

CAppContext::CAppContext() {
    g_context = this;
}

CAppContext::~CAppContext() {
    // A later context's registration must survive this one's destruction.
    if (g_context == this) {
        g_context = nullptr;
    }
}

CAppContext& AppContext() {
    assert(g_context != nullptr);
    return *g_context;
}
