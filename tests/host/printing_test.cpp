// Receipt printing on the host: the raw TCP printer against a local capture printer, the CUPS
// programs' failures that a real scheduler cannot be made to show (stand-in programs), and the
// three commands through the router. What every print queue does is the contract's
// (print_queue_contract_test.cpp).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <netdb.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <random>

#include "capture_printer.hpp"
#include "host_fixture.hpp"
#include "platform/linux/print_queue_cups.hpp"
#include "platform/print_queue.hpp"
#include "printing/printing_commands.hpp"
#include "printing/tcp_printer.hpp"
#include "private_cups.hpp"

using namespace vorena;
using bridge::Json;
using printing::printOverTcp;
using printing::TcpPrintLimits;
using test::CapturePrinter;
using Bytes = std::vector<std::uint8_t>;
using Mode = CapturePrinter::Mode;
using ::testing::ElementsAre;

namespace {

// The values include zero, line feed and carriage return, so a path that treats the job as text
// would change or shorten it. The counter is an int because a byte would wrap from 255 to 0 and
// the loop would not end.
Bytes everyByteValue() {
  Bytes b;
  for (int i = 0; i < 256; ++i) b.push_back(static_cast<std::uint8_t>(i));
  return b;
}

// The generator's sequence is fixed by the C++ standard, so a given seed yields the same job on
// every run and a failure can be repeated.
Bytes randomBytes(std::size_t n, unsigned seed = 7) {
  std::mt19937 gen(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(gen());
  return b;
}

// With a start position of 0, rfind can match at the very beginning only, so it does not search
// the rest of a long text.
bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// Short limits: the failure cases must not hold a test for the product's 5 and 10 seconds.
const TcpPrintLimits kShort{std::chrono::milliseconds(500), std::chrono::milliseconds(300)};

// ---- TCP printer -----------------------------------------------------------------------

struct DeliveryCase {
  // Used as the end of the test's name, so letters, digits and underscores only.
  const char* name;
  Bytes data;
};
void PrintTo(const DeliveryCase& c, std::ostream* os) { *os << c.name; }

class TcpPrinterDelivery : public ::testing::TestWithParam<DeliveryCase> {};

TEST_P(TcpPrinterDelivery, SendsTheBytesUnchangedOnOneConnection) {
  CapturePrinter printer;
  // The result covers the sending side alone. What arrived is checked separately, on the
  // connections the capture printer recorded.
  Status sent = printOverTcp("127.0.0.1", printer.port(), GetParam().data);
  ASSERT_TRUE(sent.ok()) << sent.error();
  auto connections = printer.waitForConnections(1);
  ASSERT_EQ(connections.size(), 1u);
  // Comparing inside EXPECT_TRUE keeps the bytes out of a failure message, which gives the
  // received size instead.
  EXPECT_TRUE(connections[0] == GetParam().data) << "received " << connections[0].size() << " bytes";
  // A retry or a trial connection before the job would make this 2.
  EXPECT_EQ(printer.accepted(), 1u);
}

// The empty job must still open a connection: the test expects one connection holding no bytes,
// not zero connections.
INSTANTIATE_TEST_SUITE_P(TcpPrinter, TcpPrinterDelivery,
                         ::testing::Values(DeliveryCase{"all_256_byte_values", everyByteValue()},
                                           DeliveryCase{"receipt_200_kb", randomBytes(200 * 1024)},
                                           DeliveryCase{"empty_connects_and_sends_nothing", {}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The address the resolver gives first for `name` (IPv4 or IPv6, depending on the machine).
std::string firstAddressOf(const char* name) {
  addrinfo hints{};
  // Without a socket type the resolver lists an address once for each type. The family stays
  // unspecified, so the first entry may be IPv4 or IPv6.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // An empty text means that the name does not resolve; the caller must check for it before
  // listening there.
  if (::getaddrinfo(name, nullptr, &hints, &found) != 0 || !found) return {};
  // Zeroed, so a failed conversion also gives an empty text.
  char text[NI_MAXHOST] = {};
  ::getnameinfo(found->ai_addr, found->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST);
  ::freeaddrinfo(found);
  return text;
}

TEST(TcpPrinter, ReachesAPrinterByNameAtTheFirstAddressTheResolverGives) {
  const std::string first = firstAddressOf("localhost");
  ASSERT_FALSE(first.empty()) << "localhost does not resolve on this machine";
  CapturePrinter printer({.address = first});
  const Bytes data = {0x1B, 0x40, 'o', 'k', 0x0A};
  Status sent = printOverTcp("localhost", printer.port(), data);
  ASSERT_TRUE(sent.ok()) << sent.error();
  EXPECT_THAT(printer.waitForConnections(1), ElementsAre(data));
}

TEST(TcpPrinter, ReachesAnIpv6PrinterWithOrWithoutBrackets) {
  // An optional lets the constructor run inside the try block while the printer lives on after it.
  std::optional<CapturePrinter> printer;
  try {
    printer.emplace(CapturePrinter::Options{.address = "::1"});
  } catch (const std::exception& e) {
    // The skip leaves the test here, so the code below can rely on a printer being present.
    GTEST_SKIP() << "no IPv6 loopback on this machine: " << e.what();
  }
  const Bytes data = everyByteValue();
  // Brackets are how an IPv6 address is written in a URL. Both forms must reach the same address,
  // so two equal jobs arrive on two connections.
  for (const char* host : {"::1", "[::1]"}) {
    Status sent = printOverTcp(host, printer->port(), data);
    EXPECT_TRUE(sent.ok()) << host << ": " << sent.error();
  }
  EXPECT_THAT(printer->waitForConnections(2), ElementsAre(data, data));
}

TEST(TcpPrinter, APrinterThatIsOffRefusesTheConnection) {
  CapturePrinter off({.mode = Mode::Refuse});
  Status sent = printOverTcp("127.0.0.1", off.port(), {0x1B, 0x40});
  ASSERT_FALSE(sent.ok());
  // The text has two parts: a fixed beginning for the step that failed, here connecting, and the
  // reason after the colon.
  EXPECT_EQ(sent.error(), "Connexion imprimante impossible: connexion refusée");
  EXPECT_EQ(sent.code(), ErrorCode::Unavailable);
}

TEST(TcpPrinter, APrinterThatDoesNotAnswerTimesOutAtTheConnectLimit) {
  CapturePrinter silent({.mode = Mode::Unanswered});
  // The short limits apply here. With the default ones the test would sit through the full connect
  // limit.
  Status sent = printOverTcp("127.0.0.1", silent.port(), {0x1B, 0x40}, kShort);
  ASSERT_FALSE(sent.ok());
  // The beginning and the code are those of a refused connection; the reason alone tells a silent
  // printer from one that is off.
  EXPECT_EQ(sent.error(), "Connexion imprimante impossible: délai de connexion dépassé");
  EXPECT_EQ(sent.code(), ErrorCode::Unavailable);
}

TEST(TcpPrinter, AddressesThatCannotBeResolvedAreInvalid) {
  CapturePrinter printer;  // would show any connection that should not have been made
  // The cases are a name under .invalid, which is reserved so that it does not resolve, an empty
  // host, a bracket left open, brackets around a name instead of an IPv6 address, and a port
  // written into the host.
  for (const char* host : {"imprimante.invalid", "", "[::1", "[imprimante]", "127.0.0.1:9100"}) {
    Status sent = printOverTcp(host, printer.port(), {0x1B, 0x40});
    ASSERT_FALSE(sent.ok()) << host;
    EXPECT_TRUE(startsWith(sent.error(), "Adresse imprimante invalide: ")) << host << ": " << sent.error();
    // The reason after the colon is not pinned, but there must be one.
    EXPECT_GT(sent.error().size(), std::string("Adresse imprimante invalide: ").size()) << host;
    EXPECT_EQ(sent.code(), ErrorCode::InvalidArgument) << host;
  }
  // The port passed above is a real one. An empty host taken to mean the local machine would have
  // connected and been counted here.
  EXPECT_EQ(printer.accepted(), 0u);
}

TEST(TcpPrinter, AStalledPrinterFailsTheSendAtTheSendLimit) {
  // A stalled printer accepts the connection and then takes no data, so the buffers fill up and
  // the send has to wait.
  CapturePrinter stalled({.mode = Mode::Stall});
  // Far more than the socket buffers on both sides can hold.
  Status sent = printOverTcp("127.0.0.1", stalled.port(), Bytes(16 * 1024 * 1024, 'x'), kShort);
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.error(), "Envoi de l'impression impossible: l'imprimante ne prend plus les données");
  // Running out of time while sending is Timeout, whereas running out of time while connecting is
  // Unavailable. Part of the job may already be with the printer.
  EXPECT_EQ(sent.code(), ErrorCode::Timeout);
}

// The printer hangs up mid-job: the send fails (without SIGPIPE ending the tests) and what it
// took is exactly the start of the job.
TEST(TcpPrinter, APrinterThatHangsUpFailsTheSendAndKeepsTheStartOfTheJob) {
  // The printer closes after 1000 bytes of a 16 MiB job, so most of the job is still to be sent at
  // that moment.
  CapturePrinter hangsUp({.mode = Mode::CloseEarly, .closeAfter = 1000});
  const Bytes data = randomBytes(16 * 1024 * 1024, 3);
  Status sent = printOverTcp("127.0.0.1", hangsUp.port(), data, kShort);
  ASSERT_FALSE(sent.ok());
  // The reason is left open, because a closed connection can show up as a reset or as a broken
  // pipe, depending on timing.
  EXPECT_TRUE(startsWith(sent.error(), "Envoi de l'impression impossible: ")) << sent.error();
  // Failed and not Timeout: the connection ended, it did not stall.
  EXPECT_EQ(sent.code(), ErrorCode::Failed);
  auto connections = hangsUp.waitForConnections(1);
  ASSERT_EQ(connections.size(), 1u);
  // The job is random, so a start that was repeated, skipped or shifted would not match these 1000
  // bytes.
  EXPECT_TRUE(connections[0] == Bytes(data.begin(), data.begin() + 1000));
}

// ---- texts of the queue programs --------------------------------------------------------

struct SplitCase {
  // Also the end of the test's name, with the same limits on its characters.
  const char* name;
  std::string output;
  std::vector<std::string> names;
};
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class PrintQueueNames : public ::testing::TestWithParam<SplitCase> {};

// The function under test takes text and returns names, so these cases need no program and no
// scheduler.
TEST_P(PrintQueueNames, OneTrimmedNamePerNonBlankLine) {
  EXPECT_EQ(platform::splitQueueNames(GetParam().output), GetParam().names);
}

// In "blank_line_between" the output splits into four lines, "Ticket", "", three spaces and
// "Cuisine"; the two that are empty after trimming are dropped. A carriage return goes as a blank
// at the end of its line. The byte E9 starts a sequence that the line does not finish, so it
// becomes one replacement character and the name is kept.
INSTANTIATE_TEST_SUITE_P(
    PrintQueue, PrintQueueNames,
    ::testing::Values(SplitCase{"two_names", "Ticket\nCuisine\n", {"Ticket", "Cuisine"}},
                      SplitCase{"blank_line_between", "Ticket\n\n   \nCuisine\n", {"Ticket", "Cuisine"}},
                      SplitCase{"surrounding_spaces_and_tabs", "  Ticket  \n\tCuisine \t\n", {"Ticket", "Cuisine"}},
                      SplitCase{"cr_lf", "Ticket\r\nCuisine\r\n", {"Ticket", "Cuisine"}},
                      SplitCase{"last_line_without_lf", "Ticket\nCuisine", {"Ticket", "Cuisine"}},
                      SplitCase{"inner_space_kept", "Salle 1\n", {"Salle 1"}},
                      SplitCase{"no_break_space_trimmed", "\xC2\xA0Ticket\xE3\x80\x80\n", {"Ticket"}},
                      SplitCase{"invalid_utf8_replaced", "Caf\xE9\n", {"Caf\xEF\xBF\xBD"}},
                      SplitCase{"empty", "", {}},
                      SplitCase{"only_blanks", "\n \r\n\t\n", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PrintQueueText, InvalidSequencesBecomeOneReplacementEach) {
  // The replacement character U+FFFD in UTF-8.
  const std::string r = "\xEF\xBF\xBD";
  struct Case { std::string in, out; };
  // A sequence that starts well and is cut short gives one replacement for all its bytes: E2 82
  // followed by z becomes one, then z. Where the first two bytes can already not belong together,
  // each byte gets its own: ED A0 80 gives three and F4 90 80 80 gives four. Valid text, including
  // a four-byte character, comes through unchanged.
  for (const auto& [in, out] : {
           Case{"Impression caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x96\xA8", "Impression caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x96\xA8"},
           Case{"a\x80z", "a" + r + "z"},                    // lone continuation byte
           Case{"\xE2\x82z", r + "z"},                         // cut-short sequence: one replacement
           Case{"\xE2\x82", r},                                // cut short by the end
           Case{"\xC0\x80", r + r},                            // overlong
           Case{"\xED\xA0\x80", r + r + r},                    // surrogate
           Case{"\xF4\x90\x80\x80", r + r + r + r},            // above U+10FFFF
           Case{"\xFF", r},
       }) {
    EXPECT_EQ(platform::lossyUtf8(in), out) << in;
  }
}

TEST(PrintQueueText, TrimsUnicodeBlanksAtBothEndsOnly) {
  struct Case { std::string in, out; };
  // Trimming has to go by whole characters. C2 85 and C2 A0 are blanks of two bytes and E2 80 83
  // one of three, while é ends in A9, a byte of the same range, and must stay. The space between x
  // and y is inside the text and is kept.
  for (const auto& [in, out] : {
           Case{"  lp: erreur \n", "lp: erreur"},
           Case{"\t\r\n\v\f", ""},
           Case{"", ""},
           Case{"\xC2\xA0\xE2\x80\x83x y\xE2\x80\xAF\xC2\x85", "x y"},
           Case{"\xC3\xA9", "\xC3\xA9"},  // é is not a blank, although it ends in a continuation byte
       }) {
    EXPECT_EQ(platform::trimBlanks(in), out) << in;
  }
}

// ---- CUPS programs: stand-ins for what a real scheduler will not do ----------------------

// A folder put first (or alone) on PATH, holding stand-in "lp" / "lpstat" scripts.
struct FakePrograms {
  // Each instance gets a folder of its own, removed with it, so scripts and captured files do not
  // leak from one test into another.
  std::filesystem::path dir = test::freshTempDir("programs");
  ~FakePrograms() { std::filesystem::remove_all(dir); }

  void write(const std::string& name, const std::string& script, bool executable = true) {
    const auto file = dir / name;
    // The stream is a temporary and closes at the end of this statement. That matters, since Linux
    // refuses to run a file that is still open for writing.
    std::ofstream(file) << "#!/bin/sh\n" << script << "\n";
    ::chmod(file.c_str(), executable ? 0755 : 0644);
  }
  // A file that does not exist reads as an empty text, so a script that never ran shows up as a
  // mismatch with what was expected.
  std::string read(const std::string& name) const {
    std::ifstream in(dir / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Only the stand-ins, plus the system folders for the shell's own tools.
  platform::CupsPrintQueue queue() const {
    return platform::CupsPrintQueue({{"PATH", dir.string() + ":/usr/bin:/bin"}, {"FAKE_DIR", dir.string()}});
  }
};

TEST(CupsPrograms, WithoutLpTheSystemPrintingIsUnavailableAndTheListEmpty) {
  FakePrograms empty;
  // Not queue(), whose PATH also holds the system folders, where a real lp may be installed.
  platform::CupsPrintQueue queue({{"PATH", empty.dir.string()}});
  Status job = queue.submitRaw("Ticket", {0x1B, 0x40});
  ASSERT_FALSE(job.ok());
  EXPECT_EQ(job.error(), "Impression système indisponible: fichier ou dossier introuvable");
  EXPECT_EQ(job.code(), ErrorCode::Unavailable);
  // The list has no way to carry an error, so a missing lpstat looks the same as a machine without
  // printers.
  EXPECT_TRUE(queue.listQueues().empty());
}

TEST(CupsPrograms, AnLpThatCannotBeRunIsReportedWithTheSystemsReason) {
  FakePrograms programs;
  programs.write("lp", "exit 0", /*executable=*/false);
  // PATH is again this folder alone, so no runnable lp further along can be used in place of this
  // one.
  platform::CupsPrintQueue queue({{"PATH", programs.dir.string()}});
  Status job = queue.submitRaw(std::nullopt, {1});
  ASSERT_FALSE(job.ok());
  EXPECT_EQ(job.error(), "Impression système indisponible: permission refusée");
}

TEST(CupsPrograms, LpGetsRawAndTheQueueNameOnlyWhenOneIsGiven) {
  FakePrograms programs;
  // Each argument is written with a bar after it, so the boundaries stay visible: "-d|-Salle 1|"
  // is two arguments, the second with a space inside.
  programs.write("lp", R"(printf '%s|' "$@" > "$FAKE_DIR/args"; cat > "$FAKE_DIR/job")");
  auto queue = programs.queue();
  const Bytes data = randomBytes(1024 * 1024, 11);
  struct Case { std::optional<std::string> printer; const char* args; };
  // An empty name counts as no name and leaves the choice to the default queue. A name that begins
  // with a dash stays a separate argument after -d and reaches lp unchanged.
  for (const auto& [printer, args] : {Case{"Ticket", "-o|raw|-d|Ticket|"}, Case{std::nullopt, "-o|raw|"},
                                      Case{"", "-o|raw|"}, Case{"-Salle 1", "-o|raw|-d|-Salle 1|"}}) {
    Status job = queue.submitRaw(printer, data);
    ASSERT_TRUE(job.ok()) << job.error();
    EXPECT_EQ(programs.read("args"), args);
    const std::string received = programs.read("job");
    EXPECT_TRUE(received == std::string(data.begin(), data.end())) << "received " << received.size() << " bytes";
  }
}

TEST(CupsPrograms, ARefusedJobReportsLpsErrorOutputTrimmedAndMadeValid) {
  FakePrograms programs;
  // The script reads the whole job first, so the refusal comes from its exit status and not from a
  // failed write. The octal 377 is the byte FF, which is not valid in UTF-8 and is expected back
  // as the replacement character.
  programs.write("lp", R"(cat > /dev/null; printf '  \tlp: Erreur \377 file absente \n\n' >&2; exit 1)");
  Status job = programs.queue().submitRaw("Ticket", {0x1B, 0x40});
  ASSERT_FALSE(job.ok());
  EXPECT_EQ(job.error(), "Impression refusée: lp: Erreur \xEF\xBF\xBD file absente");
  EXPECT_EQ(job.code(), ErrorCode::Failed);
}

// A program that answers while it reads would block on a full output pipe if the job were
// written first and its output read only afterwards.
TEST(CupsPrograms, ALargeJobIsWrittenWhileLpsOutputIsDrained) {
  FakePrograms programs;
  // tee copies its input to both outputs, so 4 MiB come back on each while the job is still being
  // written. Both have to be drained, not just one.
  programs.write("lp", "tee /dev/stderr");
  const Bytes data = randomBytes(4 * 1024 * 1024, 5);
  Status job = programs.queue().submitRaw("Ticket", data);
  EXPECT_TRUE(job.ok()) << job.error().substr(0, 200);

  // Here the job returns as error text and the exit status is a failure. The message must hold the
  // full 1 MiB, so the output is neither cut nor lost.
  programs.write("lp", "cat >&2; exit 3");
  Status refused = programs.queue().submitRaw("Ticket", Bytes(1024 * 1024, 'x'));
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error() == "Impression refusée: " + std::string(1024 * 1024, 'x'))
      << refused.error().size() << " characters";
}

// lp gone before it took the job: the write fails (SIGPIPE does not end the tests).
TEST(CupsPrograms, AnLpThatStopsReadingFailsTheSend) {
  FakePrograms programs;
  // The shell closes its input without reading. The 4 MiB job is far larger than a pipe holds, so
  // the write is bound to meet the closed end.
  programs.write("lp", "exec 0<&-; exit 0");
  Status job = programs.queue().submitRaw("Ticket", Bytes(4 * 1024 * 1024, 'x'));
  ASSERT_FALSE(job.ok());
  // The exit status is 0, yet the job is reported as failed: an lp that did not take all the bytes
  // has not accepted the job.
  EXPECT_EQ(job.error(), "Envoi de l'impression impossible: connexion fermée par le destinataire");
  EXPECT_EQ(job.code(), ErrorCode::Failed);
}

TEST(CupsPrograms, TheListIsLpstatsLinesAndEmptyWhenLpstatFails) {
  FakePrograms programs;
  programs.write("lpstat", R"([ "$1" = "-e" ] || exit 9; printf 'Ticket\r\n\r\n  Cuisine \n')");
  EXPECT_THAT(programs.queue().listQueues(), ElementsAre("Ticket", "Cuisine"));

  // A name was printed before the failure. The exit status outweighs it and the partial output is
  // dropped.
  programs.write("lpstat", R"(printf 'Ticket\n'; echo 'lpstat: No destinations added.' >&2; exit 1)");
  EXPECT_TRUE(programs.queue().listQueues().empty());
}

// ---- the three commands through the router ----------------------------------------------

using PrintingCommands = test::HostFixture;

TEST_F(PrintingCommands, PrintOverTcpAnswersNullOnceTheBytesAreSent) {
  CapturePrinter printer;
  const Bytes data = everyByteValue();
  auto sent = call("escpos_print_tcp", Json{{"host", "127.0.0.1"}, {"port", printer.port()}, {"data", data}});
  ASSERT_TRUE(sent.ok()) << sent.error();
  // Success carries no value: the answer is JSON null, and an error is the only other outcome.
  EXPECT_TRUE(sent.value().is_null());
  EXPECT_THAT(printer.waitForConnections(1), ElementsAre(data));

  CapturePrinter off({.mode = Mode::Refuse});
  auto refused = call("escpos_print_tcp", Json{{"host", "127.0.0.1"}, {"port", off.port()}, {"data", data}});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Connexion imprimante impossible: connexion refusée");
}

// Support reads which printer failed, over what, and why: one line per failed job, none for a
// job that printed.
TEST_F(PrintingCommands, EachFailedJobIsOneLogLineWithTransportAddressCodeAndReason) {
  // This job succeeds and must leave no line. Five jobs are sent in this test and four lines are
  // expected.
  CapturePrinter printer;
  ASSERT_TRUE(call("escpos_print_tcp", Json{{"host", "127.0.0.1"}, {"port", printer.port()}, {"data", Bytes{1}}}).ok());
  CapturePrinter off({.mode = Mode::Refuse});
  ASSERT_FALSE(call("escpos_print_tcp", Json{{"host", "127.0.0.1"}, {"port", off.port()}, {"data", Bytes{1}}}).ok());
  // The error set here stays for both queue jobs that follow, so their two lines differ in the
  // printer alone.
  printQueue.failWith(Error{ErrorCode::Unavailable, "Impression système indisponible: fichier ou dossier introuvable"});
  ASSERT_FALSE(call("escpos_print_cups", Json{{"printer", "Ticket"}, {"data", Bytes{1}}}).ok());
  ASSERT_FALSE(call("escpos_print_cups", Json{{"data", Bytes{1}}}).ok());
  ASSERT_FALSE(call("bluetooth_print", Json{{"deviceId", "AA:BB:CC:DD:EE:FF"}, {"data", Bytes{1}}}).ok());
  // The log is read back from its file, so what was logged has to be written out first.
  log->flush();
  std::ifstream in(logDir / plugins::kLogFileName);
  std::vector<std::string> lines;
  // Drops the time at the start of the line, 22 characters, measured on a sample of the same form.
  // The rest can then be compared exactly.
  for (std::string line; std::getline(in, line);) lines.push_back(line.substr(std::string("[2025-01-31][12:00:00]").size()));
  ASSERT_EQ(lines.size(), 4u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0], "[warning] impression réseau 127.0.0.1:" + std::to_string(off.port()) +
                          " [unavailable]: Connexion imprimante impossible: connexion refusée");
  EXPECT_EQ(lines[1], "[warning] impression file « Ticket » [unavailable]: Impression système indisponible: fichier ou dossier introuvable");
  // A job without a printer name is logged as « par défaut », so the line still says where it was
  // headed.
  EXPECT_EQ(lines[2], "[warning] impression file « par défaut » [unavailable]: Impression système indisponible: fichier ou dossier introuvable");
  // Checked up to the opening bracket: the code and the reason of a Bluetooth failure are not
  // pinned here.
  EXPECT_EQ(lines[3].rfind("[warning] impression bluetooth AA:BB:CC:DD:EE:FF [", 0), 0u) << lines[3];
}

TEST_F(PrintingCommands, BadArgumentsAreRefusedBeforeAnyConnection) {
  CapturePrinter printer;
  // The rows with a bad host or bad data use this real port, so a connection made before the
  // arguments were checked would be counted below.
  const std::string port = std::to_string(printer.port());
  struct Case { const char* command; std::string args; const char* error; };
  for (const auto& [command, args, error] : {
           // The limits are those of the types: 70000 is above 65535, the highest port, and 256
           // and -1 do not fit in a byte. Numbers given as text are not converted. A missing key
           // has a message of its own, without the argument's reason.
           Case{"escpos_print_tcp", R"({"host":"127.0.0.1","port":70000,"data":[1]})", "invalid args `port` for command `escpos_print_tcp`: "},
           Case{"escpos_print_tcp", R"({"host":"127.0.0.1","port":-1,"data":[1]})", "invalid args `port` for command `escpos_print_tcp`: "},
           Case{"escpos_print_tcp", R"({"host":"127.0.0.1","port":"9100","data":[1]})", "invalid args `port` for command `escpos_print_tcp`: "},
           Case{"escpos_print_tcp", R"({"host":"127.0.0.1","port":)" + port + R"(,"data":[1,256]})", "invalid args `data` for command `escpos_print_tcp`: "},
           Case{"escpos_print_tcp", R"({"host":"127.0.0.1","port":)" + port + R"(,"data":"1B40"})", "invalid args `data` for command `escpos_print_tcp`: "},
           Case{"escpos_print_tcp", R"({"host":127,"port":)" + port + R"(,"data":[1]})", "invalid args `host` for command `escpos_print_tcp`: "},
           Case{"escpos_print_tcp", R"({"port":)" + port + R"(,"data":[1]})", "command escpos_print_tcp missing required key host"},
           Case{"escpos_print_cups", R"({"printer":"Ticket","data":[-1]})", "invalid args `data` for command `escpos_print_cups`: "},
           Case{"escpos_print_cups", R"({"printer":5,"data":[1]})", "invalid args `printer` for command `escpos_print_cups`: "},
           Case{"escpos_print_cups", R"({"printer":"Ticket"})", "command escpos_print_cups missing required key data"},
       }) {
    auto o = call(command, Json::parse(args));
    ASSERT_FALSE(o.ok()) << args;
    // The part after the colon is left open, so the test does not depend on how the reason is
    // worded.
    EXPECT_TRUE(startsWith(o.error(), error)) << o.error();
    EXPECT_EQ(o.code(), ErrorCode::InvalidArgument) << args;
  }
  EXPECT_EQ(printer.accepted(), 0u);
  // The refused queue jobs must not have reached the queue either.
  EXPECT_TRUE(printQueue.jobs().empty());
}

TEST_F(PrintingCommands, PrintToQueueHandsTheJobToTheQueueNamedOrTheDefault) {
  const Bytes data = everyByteValue();
  // There are three ways to ask for the default printer: a null, no key at all, and an empty text.
  for (const Json& args : {Json{{"printer", "Ticket"}, {"data", data}}, Json{{"printer", nullptr}, {"data", data}},
                           Json{{"data", data}}, Json{{"printer", ""}, {"data", data}}}) {
    auto o = call("escpos_print_cups", args);
    ASSERT_TRUE(o.ok()) << o.error();
    EXPECT_TRUE(o.value().is_null());
  }
  auto jobs = printQueue.jobs();
  ASSERT_EQ(jobs.size(), 4u);
  EXPECT_EQ(jobs[0].printer, std::optional<std::string>("Ticket"));
  // All three arrive as nullopt, so a queue behind the commands receives a single form for the
  // default.
  for (std::size_t i = 1; i < jobs.size(); ++i) EXPECT_EQ(jobs[i].printer, std::nullopt) << i;
  for (const auto& job : jobs) EXPECT_TRUE(job.data == data);
}

TEST_F(PrintingCommands, PrintToQueuePassesTheQueuesErrorOnUnchanged) {
  printQueue.failWith(Error{ErrorCode::Unavailable, "Impression système indisponible: No such file or directory"});
  auto o = call("escpos_print_cups", Json{{"printer", "Ticket"}, {"data", {27, 64}}});
  ASSERT_FALSE(o.ok());
  // The queue's text already says which step failed, so the command adds no beginning of its own.
  EXPECT_EQ(o.error(), "Impression système indisponible: No such file or directory");
  EXPECT_EQ(o.code(), ErrorCode::Unavailable);
}

TEST_F(PrintingCommands, ListSystemPrintersIsAListOfTexts) {
  auto none = call("list_system_printers");
  ASSERT_TRUE(none.ok()) << none.error();
  // No printers is an empty list and not null, so the caller can go through it without a special
  // case.
  EXPECT_EQ(none.value(), Json::array());

  printQueue.setQueues({"Ticket", "Salle 1"});
  auto two = call("list_system_printers");
  ASSERT_TRUE(two.ok()) << two.error();
  EXPECT_EQ(two.value(), Json::parse(R"(["Ticket","Salle 1"])"));
}

// A queue whose worker dies mid-call.
class BrokenQueue final : public platform::PrintQueue {
 public:
  // Both methods throw instead of returning an error, which is the case the router has to catch
  // for the commands.
  Status submitRaw(const std::optional<std::string>&, const Bytes&) override { throw std::runtime_error("file perdue"); }
  std::vector<std::string> listQueues() override { throw std::runtime_error("file perdue"); }
};

TEST(PrintingCommandsWorker, ADyingWorkerIsReportedWithThePrintPrefix) {
  BrokenQueue broken;
  platform::MemoryBleCentral bluetooth;
  bridge::WorkerPool blocking{2}, runtime{1};
  // The last argument is handed a job and runs it at once on the calling thread, so no event loop
  // is needed. The pools are declared before the router and are therefore destroyed after it.
  bridge::Router router{blocking, runtime, [](std::function<void()> job) { job(); }};
  printing::registerPrintingCommands(router, broken, bluetooth);
  for (const auto& [name, args] : {std::pair<const char*, Json>{"escpos_print_cups", Json{{"data", {1}}}},
                                   std::pair<const char*, Json>{"list_system_printers", Json::object()}}) {
    // The answer comes through a callback, possibly on another thread; the promise brings it back
    // to the test, which waits on its future.
    std::promise<bridge::Outcome> answer;
    router.call(name, args, [&answer](bridge::Outcome o) { answer.set_value(std::move(o)); });
    auto o = answer.get_future().get();
    ASSERT_FALSE(o.ok()) << name;
    // The exception's text is kept behind a fixed beginning, and both commands, printing and
    // listing, share it.
    EXPECT_EQ(o.error(), "Tâche d'impression interrompue: file perdue") << name;
    EXPECT_EQ(o.code(), ErrorCode::Interrupted) << name;
  }
}

// The commands as the application registers them, on the real CUPS backend.
struct PrintingCommandsOnCups : ::testing::Test {
  test::PrivateCups cups;
  // Built in SetUp, because its settings come from the private scheduler once that has started.
  std::unique_ptr<platform::CupsPrintQueue> queue;
  platform::MemoryBleCentral bluetooth;
  bridge::WorkerPool blocking{4}, runtime{1};
  bridge::Router router{blocking, runtime, [](std::function<void()> job) { job(); }};

  void SetUp() override {
    // A fatal failure here ends SetUp, and GoogleTest then does not run the test's body, so the
    // null queue is not used.
    ASSERT_TRUE(cups.started());
    cups.addQueue("Ticket", /*makeDefault=*/true);
    queue = std::make_unique<platform::CupsPrintQueue>(cups.backend());
    printing::registerPrintingCommands(router, *queue, bluetooth);
  }
  bridge::Outcome call(const std::string& name, const Json& args) {
    std::promise<bridge::Outcome> answer;
    router.call(name, args, [&answer](bridge::Outcome o) { answer.set_value(std::move(o)); });
    auto f = answer.get_future();
    // Bounds the wait: a scheduler that does not respond becomes an ordinary error, which the
    // assertion on the outcome then prints.
    if (f.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return Error{ErrorCode::Timeout, "no answer within 30 s"};
    return f.get();
  }
};

TEST_F(PrintingCommandsOnCups, PrintsListsAndReportsARefusal) {
  const Bytes data = randomBytes(8 * 1024, 9);
  auto named = call("escpos_print_cups", Json{{"printer", "Ticket"}, {"data", data}});
  ASSERT_TRUE(named.ok()) << named.error();
  EXPECT_TRUE(named.value().is_null());
  // A null printer depends on the default set in SetUp; without one, lp would have no destination
  // for the job.
  auto byDefault = call("escpos_print_cups", Json{{"printer", nullptr}, {"data", data}});
  ASSERT_TRUE(byDefault.ok()) << byDefault.error();
  // Both jobs are expected in the same queue and byte for byte, so raw printing must reach the end
  // without a filter changing them.
  EXPECT_THAT(cups.delivered("Ticket", 2), ElementsAre(data, data));

  auto list = call("list_system_printers", Json::object());
  ASSERT_TRUE(list.ok()) << list.error();
  EXPECT_EQ(list.value(), Json::parse(R"(["Ticket"])"));

  auto missing = call("escpos_print_cups", Json{{"printer", "Absente"}, {"data", data}});
  ASSERT_FALSE(missing.ok());
  // The beginning comes from the backend and the rest is what lp itself printed, without its final
  // line break.
  EXPECT_EQ(missing.error(), "Impression refusée: lp: Error - The printer or class does not exist.");
}

}  // namespace
