#pragma once
// The two output preferences the user interface switches; kept in memory
// only. Synchronous; never fail.
namespace kal::commands::audio {

void set_wasapi_exclusive_preference(bool enabled);
void set_dop_preference(bool enabled);

}  // namespace kal::commands::audio
