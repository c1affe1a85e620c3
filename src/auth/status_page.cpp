#include "auth/status_page.hpp"

#include <string_view>

#include "base/text.hpp"

namespace vorena::auth {

namespace {

constexpr std::string_view kStyle = R"css(:root{--primary:#fd982e;--primary-soft:#fff7ed;--success:#10b981;--success-soft:#ecfdf5;--error:#ef4444;--error-soft:#fef2f2;--slate-900:#0f172a;--slate-600:#475569;--slate-500:#64748b;--slate-200:#e2e8f0;--surface:#fff;--background:#fffcfa}
*{box-sizing:border-box}
html,body{margin:0;min-height:100%}
body{min-height:100vh;display:flex;align-items:center;justify-content:center;padding:32px 20px;background:radial-gradient(circle at 50% 0%,rgba(253,152,46,.18),rgba(253,152,46,0) 60%),var(--background);color:var(--slate-900);font-family:"Avenir Next","Segoe UI",system-ui,-apple-system,BlinkMacSystemFont,Roboto,"Helvetica Neue",Arial,sans-serif;-webkit-font-smoothing:antialiased}
.shell{width:100%;max-width:480px;margin:0 auto;animation:fade-in .45s ease-out both}
.brand{display:flex;align-items:center;justify-content:center;gap:12px;margin-bottom:24px;font-weight:600;font-size:20px;letter-spacing:-.01em}
.brand-mark{width:42px;height:42px;border-radius:12px;background:var(--primary);display:flex;align-items:center;justify-content:center;box-shadow:0 8px 20px rgba(253,152,46,.3)}
.card{background:var(--surface);border:1px solid var(--slate-200);border-radius:24px;padding:40px 36px;text-align:center;box-shadow:0 24px 48px -24px rgba(15,23,42,.18)}
.status-icon{width:64px;height:64px;border-radius:20px;margin:0 auto 20px;display:flex;align-items:center;justify-content:center;animation:pop-in .5s cubic-bezier(.2,.9,.3,1.3) .1s both}
.status-icon.success{color:var(--success);background:var(--success-soft)}
.status-icon.error{color:var(--error);background:var(--error-soft)}
.eyebrow{margin:0 0 8px;color:var(--primary);font-size:12px;font-weight:700;letter-spacing:.12em;text-transform:uppercase}
h1{margin:0 0 12px;font-family:Georgia,"Times New Roman",serif;font-weight:600;font-size:30px;line-height:1.2}
.message{margin:0 0 24px;color:var(--slate-600);font-size:16px;line-height:1.6}
.reason{margin:-12px 0 24px;color:var(--error);font-size:15px;line-height:1.5}
.hint{display:inline-flex;align-items:center;gap:8px;margin:0;padding:8px 14px;border-radius:999px;background:var(--primary-soft);color:var(--slate-500);font-size:13px}
@keyframes fade-in{from{opacity:0;transform:translateY(8px)}to{opacity:1;transform:none}}
@keyframes pop-in{from{opacity:0;transform:scale(.6)}to{opacity:1;transform:scale(1)}}
@media (prefers-reduced-motion:reduce){.shell,.status-icon{animation:none}}
@media (max-width:520px){body{padding:20px 14px}.card{padding:32px 22px;border-radius:20px}h1{font-size:25px}.brand{margin-bottom:18px}})css";

// Drawn in white for the coloured tile behind it, and hidden from screen readers because the name
// follows as text.
constexpr std::string_view kBrandMark =
    R"svg(<svg width="22" height="22" viewBox="0 0 24 24" fill="none" stroke="#fff" stroke-width="2.4" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true"><path d="M5 5.5 12 19l7-13.5"/><path d="M9.2 5.5h5.6"/></svg>)svg";

constexpr std::string_view kMessage =
    "L'autorisation est terminée. Vous pouvez maintenant revenir dans l'application Vorena.";

// The viewBox stays 24 by 24 whatever the size, so paths are written on that grid and scaled. At
// size 14 a stroke of 2 comes out about 1.17 pixels wide (2 × 14 / 24). currentColor takes the
// colour of the surrounding element. The arguments go into the markup unescaped, so they must be
// fixed texts.
std::string icon(std::string_view path, int size, std::string_view strokeWidth) {
  const std::string s = std::to_string(size);
  return "<svg width=\"" + s + "\" height=\"" + s +
         "\" viewBox=\"0 0 24 24\" fill=\"none\" stroke=\"currentColor\" stroke-width=\"" + std::string(strokeWidth) +
         "\" stroke-linecap=\"round\" stroke-linejoin=\"round\" aria-hidden=\"true\"><path d=\"" + std::string(path) +
         "\"/></svg>";
}

}  // namespace

std::string statusPage(bool success, std::string_view reason) {
  const std::string title = success ? "Connexion réussie" : "Échec de la connexion";
  const std::string statusClass = success ? "success" : "error";
  const std::string iconPath = success ? "m7.5 12.5 3 3 6-7" : "m9 9 6 6m0-6-6 6";
  const std::string eyebrow = success ? "Connexion sécurisée" : "Connexion interrompue";

  std::string page;
  page.reserve(5000);
  page += "<!doctype html>\n<html lang=\"fr\">\n<head>\n<meta charset=\"utf-8\">\n";
  page += "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">\n";
  page += "<meta name=\"color-scheme\" content=\"light\">\n";
  page += "<title>" + title + " | Vorena</title>\n";
  page += "<style>\n";
  page += kStyle;
  page += "\n</style>\n</head>\n<body>\n<main class=\"shell\">\n";
  page += "<div class=\"brand\" aria-label=\"Vorena\"><span class=\"brand-mark\">";
  page += kBrandMark;
  page += "</span><span class=\"brand-name\">Vorena</span></div>\n";
  page += "<section class=\"card\" aria-live=\"polite\">\n";
  page += "<div class=\"status-icon " + statusClass + "\">" + icon(iconPath, 24, "2.5") + "</div>\n";
  page += "<p class=\"eyebrow\">" + eyebrow + "</p>\n";
  page += "<h1>" + title + "</h1>\n";
  page += "<p class=\"message\">";
  page += kMessage;
  page += "</p>\n";
  if (!success && !reason.empty()) page += "<p class=\"reason\">" + text::htmlEscape(reason) + "</p>\n";
  page += "<p class=\"hint\">" + icon("M18 6 6 18M6 6l12 12", 14, "2") + "Vous pouvez fermer cette fenêtre</p>\n";
  page += "</section>\n</main>\n</body>\n</html>\n";
  return page;
}

}  // namespace vorena::auth
