#pragma once
// What a save of an input window came to; its callers act on it.

namespace nubrix {

enum class SaveResult { Written, Cancelled, Refused, Failed, Busy };

} // namespace nubrix
