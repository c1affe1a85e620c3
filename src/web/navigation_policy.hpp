#pragma once
// Where the window's frames may go, decided without any toolkit. The application's page stays in
// the main frame; frames show the platform's pages only; an outside web address goes to the
// system browser, and only on the user's gesture; nothing is ever saved to disk. The backends
// translate their navigation and response events into a NavigationAsk and apply the verdict.
// Immutable after construction; safe from any thread.
#include <string>
#include <string_view>


namespace vorena::web {

// Which frame is going somewhere. Unknown: the toolkit does not say (WebKitGTK's navigation
// actions); the decision then holds for either, and the response decides again.
enum class FrameKind { Main, Sub, Unknown };

enum class NavigationStage {
  Navigation,  // a frame is about to load an address
  NewWindow,   // a page asks for another window (window.open, target="_blank")
  Response,    // a frame's document has answered
};

enum class NavigationTrigger { Link, Form, BackForward, Reload, Other };

struct NavigationAsk {
  NavigationStage stage = NavigationStage::Navigation;
  FrameKind frame = FrameKind::Unknown;
  std::string url;
  bool userGesture = false;
  NavigationTrigger trigger = NavigationTrigger::Other;
  // Response stage only.
  bool attachment = false;   // the answer asks to be saved (Content-Disposition)
  bool displayable = true;   // the webview can show the answer's type
};

enum class NavigationVerdict {
  Load,         // let the frame go on
  Refuse,       // stay where it is
  OpenOutside,  // stay, and hand the address to the system browser
};

class NavigationPolicy {
 public:
  // `platformUrl` names the platform whose pages frames may show; unless empty, the main frame
  // may also show `devUiUrl`'s origin (a development build's UI server).
  NavigationPolicy(const std::string& platformUrl, const std::string& devUiUrl = {});

  NavigationVerdict decide(const NavigationAsk& ask) const;

  // The main frame showing `url` shows the application.
  bool isAppPage(std::string_view url) const;

 private:
  bool frameMayShow(std::string_view url) const;
  bool isPlatformPage(std::string_view url) const;
  bool mayShow(FrameKind frame, std::string_view url) const;

  std::string appOrigin_;
  std::string devOrigin_;  // empty unless a development build
  std::string platformScheme_, platformHost_, platformPort_;
};

// Whether a Content-Disposition value asks the browser to save the answer.
bool isAttachment(std::string_view contentDisposition);

// `url` as it may be logged: without its query and fragment, which can carry a token, and
// shortened (a data address can be megabytes long).
std::string urlForLog(std::string_view url);

}  // namespace vorena::web
