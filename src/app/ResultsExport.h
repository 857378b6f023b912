#pragma once

#include <QString>

#include <optional>

#include "output/OutputFormat.h"

class CResultsModel;
class QWidget;

// The format that a file's name asks for by its extension (.tsv, .csv, .json, letter case aside).
std::optional<OutputFormat> ExportFormatOf(const QString& path);

// Writes every item of the list, in the order the list shows them, with the status columns "Delete" and
// "Add", to path in format. The rows go from the list's result to the file block by block; the file
// appears whole under its name or not at all. A list of many rows is written in slices behind a
// progress box owned by owner, which can cancel it. Returns an error text, empty after success and
// after a cancel (cancelled then says which).
QString ExportResults(QWidget* owner, const CResultsModel& model, const QString& path, OutputFormat format,
                      bool* cancelled = nullptr);
