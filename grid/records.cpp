/*
 * Holds the single set of conversion records that callers share by reference.
 */
#include "grid/records.h"

namespace halfcell {
namespace {

ConversionRecords conversion;

}  // namespace

ConversionRecords& Conversion() { return conversion; }

}  // namespace halfcell
