/*
 * Keeps a process-wide map from window handle to IFrameTarget, guarded by one mutex. The window
 * kit or a test registers a target, and the renderer looks it up by handle whenever its target is
 * set.
 */
#include "playerengine/FrameTarget.h"

#include <map>
#include <mutex>

namespace melno::player {
namespace {

std::mutex s_mutex;
std::map<HWND, std::shared_ptr<IFrameTarget>>& Targets() {
  // Allocated and never freed, so lookups during static destruction do not touch a destroyed map.
  static auto* targets = new std::map<HWND, std::shared_ptr<IFrameTarget>>;
  return *targets;
}

}  // namespace

void RegisterFrameTarget(HWND window, std::shared_ptr<IFrameTarget> target) {
  std::lock_guard lock(s_mutex);
  // A null handle or target is ignored; registering a handle again replaces its target.
  if (window && target) Targets()[window] = std::move(target);
}

void UnregisterFrameTarget(HWND window) {
  std::lock_guard lock(s_mutex);
  Targets().erase(window);
}

std::shared_ptr<IFrameTarget> FindFrameTarget(HWND window) {
  std::lock_guard lock(s_mutex);
  const auto it = Targets().find(window);
  // The returned shared_ptr keeps the target alive for the caller even if it is unregistered
  // afterwards.
  return it == Targets().end() ? nullptr : it->second;
}

}  // namespace melno::player
