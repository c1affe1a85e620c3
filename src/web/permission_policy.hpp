#pragma once
// Which permission requests of the webview are granted. Portable and pure; the platform
// backends translate their request objects into a PermissionAsk. Thread-safe.
namespace vorena {

enum class PermissionKind {
  UserMedia,  // getUserMedia: camera, microphone or screen capture
  Other,      // geolocation, notifications, device labels, clipboard, pointer lock, …
};

struct PermissionAsk {
  PermissionKind kind = PermissionKind::Other;
  bool audio = false;    // a microphone is asked for
  bool video = false;    // a camera is asked for
  bool display = false;  // the screen is asked for
  bool fromOwnPage = false;  // the top frame shows the application's own page
};

// The camera scanner is the only reason the page may capture anything: a camera alone, for
// the application's own page. Everything else is refused.
constexpr bool allowPermission(const PermissionAsk& ask) {
  return ask.kind == PermissionKind::UserMedia && ask.fromOwnPage && ask.video && !ask.audio &&
         !ask.display;
}

}  // namespace vorena
