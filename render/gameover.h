#pragma once

// The statistics lines of the game-over screen take their formats from the translation, which must
// not be able to make snprintf read or write what it should not.
namespace korvane {

// True when `format` may be handed to snprintf with one int: exactly one plain %d (a width of one or
// two digits allowed), any number of %%, nothing else after a per cent sign.
bool isStatisticFormat(const char* format);

// Writes one statistics line into `out` (`size` bytes): through `translated` when it passes
// isStatisticFormat, otherwise through `untranslated`, which must be a safe format itself.
void formatStatistic(char* out, int size, const char* translated, const char* untranslated, int value);

} // namespace korvane
