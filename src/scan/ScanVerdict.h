#pragma once

#include <string>

#include "schema/DbSchema.h"
#include "scan/Scan.h"
#include "scan/ScanCounts.h"

class CDbQuery;

// What the counts make of the readings that the names leave open, once a scan's candidates are counted.

// Of the look-alike readings of each field's tier (ScanCandidate::alike), keeps the one with the highest
// matched share. Between two keys of one name that both were counted, each against the other, the one
// whose values lie in the other's (the higher share) is the reference, and the other way round is not;
// where the shares are equal, the key whose table holds the other's rows (counted so) is preferred.
// Readings that stay equal are all kept, marked undecided. The readings not kept leave the list, except
// refuted ones, which stay as refuted lines do.
void SettleAlikeReadings(ScanCounted& counted);

// The weak candidates from integer fields whose values (0 left out) are 1 alone are flags: reads the
// least and greatest value of those fields whose counts would otherwise confirm them, one select per
// table, and marks them. Returns the gateway's error text, or empty text.
std::string MarkFlagsByValues(const CDbSchema& schema, CDbQuery& query, ScanCounted& counted,
                              const ScanCountSent& onSent = {});

// Both of the above, flags first: what keelwick-check and the Relationships window do after the counts.
std::string SettleScan(const CDbSchema& schema, CDbQuery& query, ScanCounted& counted,
                       const ScanCountSent& onSent = {});
