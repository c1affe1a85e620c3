#pragma once
// The French page the browser shows after the redirect. Built only from fixed texts: nothing
// of the request is ever echoed into it. Pure; safe from any thread.
#include <string>

namespace vorena::auth {

std::string statusPage(bool success);

}  // namespace vorena::auth
