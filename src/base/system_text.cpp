#include "base/system_text.hpp"

#include <netdb.h>

#include <cerrno>
#include <system_error>

namespace vorena {

std::string systemText(int e) {
  switch (e) {
    case ECONNREFUSED: return "connexion refusée";
    case ETIMEDOUT: return "délai de connexion dépassé";
    case EHOSTUNREACH: return "aucune route vers l'hôte";
    case ENETUNREACH: return "réseau inaccessible";
    case ENETDOWN: return "réseau hors service";
    case EHOSTDOWN: return "hôte éteint ou injoignable";
    case ECONNRESET: return "connexion coupée par le destinataire";
    case EPIPE: return "connexion fermée par le destinataire";
    case EADDRINUSE: return "adresse déjà utilisée";
    case ENOENT: return "fichier ou dossier introuvable";
    case EACCES: return "permission refusée";
    case EPERM: return "opération non permise";
    case ENOSPC: return "disque plein";
    case EDQUOT: return "quota du disque dépassé";
    case EROFS: return "disque en lecture seule";
    case EIO: return "erreur de lecture ou d'écriture du disque";
    default: return std::generic_category().message(e);
  }
}

std::string resolverText(int gaiCode, int errnoValue) {
  switch (gaiCode) {
    case EAI_NONAME: return "nom d'hôte inconnu";
#ifdef EAI_NODATA
    case EAI_NODATA: return "aucune adresse pour ce nom";
#endif
    case EAI_AGAIN: return "résolution du nom momentanément impossible";
    case EAI_FAIL: return "résolution du nom impossible";
    case EAI_SYSTEM: return systemText(errnoValue);
    default: return gai_strerror(gaiCode);
  }
}

}  // namespace vorena
