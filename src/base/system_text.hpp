#pragma once
// The French text of a system error, for the part after a French prefix ("Connexion imprimante
// impossible: " + systemText(ECONNREFUSED) → "… impossible: connexion refusée"). The errors a
// till meets have a text of their own; any other keeps the system's text. Pure; any thread.
#include <string>

namespace vorena {

// From an errno value.
std::string systemText(int errnoValue);

// From a getaddrinfo() code; EAI_SYSTEM reads `errnoValue`.
std::string resolverText(int gaiCode, int errnoValue = 0);

}  // namespace vorena
