// The local time zone, taken once for the whole process.
#pragma once

namespace bz {

// Makes every later local-time conversion in the process use the zone as it
// is now, without looking at the zone file again. Call once at start-up,
// before any other thread exists (it sets TZ when TZ is unset).
void PinLocalTimeZone();

// Whether PinLocalTimeZone set TZ itself: then commands the program starts
// get the environment without it, as the program was started.
bool TimeZonePinnedHere();

}  // namespace bz
