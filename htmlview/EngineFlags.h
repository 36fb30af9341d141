#pragma once
// The flags the web engine's Chromium starts with. The renderer's JavaScript
// heap gets a ceiling, so that a page that allocates without end makes its own
// renderer fail (and the view show its error page) instead of taking the
// machine's memory. Flags the user set stay as they are.

#include <QString>

namespace EngineFlags {

// The ceiling of the renderer's old-generation JavaScript heap, in MiB: a
// shop page uses a few, the thumbnail page of a large folder some tens, and a
// 64 MB answer page read whole once needs about 130.
constexpr int heapCeilingMiB = 512;

// The user's flags (the value of QTWEBENGINE_CHROMIUM_FLAGS) with the heap
// ceiling added to their V8 flags; unchanged when they set a ceiling of their
// own.
QString withHeapCeiling(const QString &userFlags);

// Sets QTWEBENGINE_CHROMIUM_FLAGS for this process; before the application
// object.
void apply();

} // namespace EngineFlags
