#pragma once
// The French page the browser shows once the sign-in has ended. Built from fixed texts and, on
// a failure, the reason the attempt gives (escaped, never a text of the request). Pure; safe
// from any thread.
#include <string>
#include <string_view>

namespace vorena::auth {

std::string statusPage(bool success, std::string_view reason = {});

}  // namespace vorena::auth
