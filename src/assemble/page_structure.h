// The structural test of a page: does its layout hold together?
//
// Torn-page bits prove two bits per sector, so a wrong sector at a page's end
// passes them one time in four; a page without protection proves nothing at all.
// Before such a page is taken as completed, its own layout must agree with
// itself: the free-space pointer lies between the header and the slot array, every
// slot points into the record area, and the records the slots point at carry a
// record type that belongs on a page of that type and a fixed-length size that
// stays inside the record area. A wrong tail almost always breaks the slot array,
// which sits in the page's last bytes.
#pragma once

#include "core/bytes.h"

namespace mdfs {

// page: 8192 bytes whose torn-page bits have been put back (RestoreTornBits). An
// all-zero page holds. A buffer shorter than a page fails.
bool PageStructureHolds(ByteSpan page);

// The same on a page as it lies on the disk: the torn bits are put back in a copy.
bool PageStructureHoldsAsStored(ByteSpan page);

// True when two stored pages agree in every byte a reader of the page uses: the
// header, the records up to the free-space pointer and the slot array. Pages that
// differ only in their free space are the same page to every reader.
bool SameUsedBytes(ByteSpan a, ByteSpan b);

}  // namespace mdfs
