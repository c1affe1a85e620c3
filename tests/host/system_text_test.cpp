// The French texts of the system errors a till meets, in the one table every module uses, and
// what the printer and HTTP client make of a real refused connection.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "base/system_text.hpp"
#include "net/http_client.hpp"
#include "printing/tcp_printer.hpp"

using namespace vorena;

namespace {

// A loopback port nothing listens on: bound, then closed.
std::uint16_t closedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Zero-initialising leaves sin_port at 0, which asks the kernel to pick a free port at bind.
  // getsockname then overwrites addr with the port actually chosen, so the number is known only
  // after that call.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // getsockname reads this as the buffer's capacity and writes back the length it filled, so it
  // has to be a variable holding the full size beforehand.
  socklen_t size = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), size);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size);
  ::close(fd);
  // The kernel stores the port in network byte order; callers put it in a URL and pass it as a
  // plain number, so it is converted here.
  return ntohs(addr.sin_port);
}

}  // namespace

TEST(SystemText, TheErrorsATillMeetsAreInFrench) {
  struct Case {
    int error;
    const char* text;
  };
  const Case cases[] = {
      {ECONNREFUSED, "connexion refusée"},
      {ETIMEDOUT, "délai de connexion dépassé"},
      {EHOSTUNREACH, "aucune route vers l'hôte"},
      {ENETUNREACH, "réseau inaccessible"},
      {ENETDOWN, "réseau hors service"},
      {EHOSTDOWN, "hôte éteint ou injoignable"},
      {ECONNRESET, "connexion coupée par le destinataire"},
      {EPIPE, "connexion fermée par le destinataire"},
      {EADDRINUSE, "adresse déjà utilisée"},
      {ENOENT, "fichier ou dossier introuvable"},
      {EACCES, "permission refusée"},
      {EPERM, "opération non permise"},
      {ENOSPC, "disque plein"},
      {EDQUOT, "quota du disque dépassé"},
      {EROFS, "disque en lecture seule"},
      {EIO, "erreur de lecture ou d'écriture du disque"},
  };
  // The system's own message is streamed on failure to show which row broke, and EXPECT lets the
  // remaining rows run.
  for (const Case& c : cases) EXPECT_EQ(systemText(c.error), c.text) << std::generic_category().message(c.error);
  // What has no text of its own keeps the system's rather than nothing.
  EXPECT_EQ(systemText(ENOTDIR), std::generic_category().message(ENOTDIR));
}

TEST(SystemText, ResolverFailuresAreInFrench) {
  EXPECT_EQ(resolverText(EAI_NONAME), "nom d'hôte inconnu");
  EXPECT_EQ(resolverText(EAI_AGAIN), "résolution du nom momentanément impossible");
  EXPECT_EQ(resolverText(EAI_FAIL), "résolution du nom impossible");
  // EAI_SYSTEM only says that the cause is in errno, so the second argument carries it and the
  // result is the same text the table gives for ENETUNREACH.
  EXPECT_EQ(resolverText(EAI_SYSTEM, ENETUNREACH), "réseau inaccessible");
}

TEST(SystemText, TransferFailuresAreInFrenchAndOthersKeepLibcurlsText) {
  struct Case {
    int curl;
    // A long because libcurl reports CURLINFO_OS_ERRNO as one; 0 stands for no system error
    // recorded.
    long osErrno;
    const char* text;
  };
  // A known errno decides the text and the curl code serves when it is 0: CURLE_RECV_ERROR with
  // ECONNRESET gives the reset text, while with 0 it has no French text and returns the fallback
  // passed in.
  const Case cases[] = {
      {CURLE_COULDNT_CONNECT, ECONNREFUSED, "connexion refusée"},
      {CURLE_COULDNT_CONNECT, EHOSTUNREACH, "aucune route vers l'hôte"},
      {CURLE_COULDNT_CONNECT, ENETUNREACH, "réseau inaccessible"},
      {CURLE_COULDNT_CONNECT, 0, "connexion au serveur impossible"},
      {CURLE_RECV_ERROR, ECONNRESET, "connexion coupée par le destinataire"},
      {CURLE_COULDNT_RESOLVE_HOST, 0, "nom d'hôte inconnu"},
      {CURLE_OPERATION_TIMEDOUT, 0, "délai dépassé, le serveur n'a pas répondu à temps"},
      {CURLE_GOT_NOTHING, 0, "le serveur a fermé la connexion sans répondre"},
      {CURLE_PEER_FAILED_VERIFICATION, 0, "le certificat du serveur n'est pas reconnu"},
      {CURLE_RECV_ERROR, 0, "libcurl's own"},
      {CURLE_SSL_CONNECT_ERROR, 0, "libcurl's own"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(net::transferFailureText(c.curl, c.osErrno, "libcurl's own"), c.text) << c.curl << " " << c.osErrno;
}

TEST(SystemText, ARefusedConnectionReadsInFrenchFromThePrinterAndTheHttpClient) {
  const std::uint16_t port = closedPort();
  // The payload is irrelevant to the result, since the refused connect fails before a byte can be
  // sent.
  Status printed = printing::printOverTcp("127.0.0.1", port, {0x1B, 0x40});
  ASSERT_FALSE(printed.ok());
  // The printer puts its own prefix before the shared text, whereas the HTTP client below returns
  // that text alone.
  EXPECT_EQ(printed.error(), "Connexion imprimante impossible: connexion refusée");

  net::HttpRequest request;
  request.url = "http://127.0.0.1:" + std::to_string(port) + "/oauth/connect/me";
  auto answer = net::send(request);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "connexion refusée");
  // Callers can branch on the code without comparing French text, so a refused connection must
  // keep mapping to Unavailable.
  EXPECT_EQ(answer.code(), ErrorCode::Unavailable);
}
