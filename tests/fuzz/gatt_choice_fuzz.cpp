// The write characteristic chosen for a receipt over any GATT table a device may expose: services,
// their characteristics with any property flags and descriptors, UUIDs known or not, any case.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "fuzz_check.hpp"
#include "printing/bluetooth_printer.hpp"

using namespace vorena;
using platform::BleCharacteristic;

namespace {

// Whole UUIDs held ready so that one drawn index yields a well-formed text, which random bytes
// would hardly ever spell.
const std::vector<std::string> kOtherUuids = {
    "00002a00-0000-1000-8000-00805f9b34fb", "00002a29-0000-1000-8000-00805f9b34fb",
    "000018f0-0000-1000-8000-00805f9b34fb", "0000ff00-0000-1000-8000-00805f9b34fb",
    "49535343-fe7d-4ae5-8fa9-9fafd205e455", "49535343-8841-43f4-a8d4-ecbe34729bb3",
    "00002902-0000-1000-8000-00805f9b34fb"};

std::string upper(std::string s) {
  // The cast to unsigned char matters: free text from the fuzzer can hold bytes from 0x80 up, and
  // std::toupper is undefined for negative values.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

const std::string& pick(FuzzedDataProvider& in, const std::vector<std::string>& from) {
  // The range includes both ends, hence the minus one; an empty list would wrap it round, so
  // `from` must hold at least one entry.
  return from[in.ConsumeIntegralInRange<std::size_t>(0, from.size() - 1)];
}

std::string uuidFrom(FuzzedDataProvider& in) {
  std::string uuid;
  // Both 2 and 3 fall to the default, which gives free text of at most 40 characters, enough to
  // run past the 36 of a real UUID.
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0: uuid = pick(in, printing::kKnownWriteCharacteristics); break;
    case 1: uuid = pick(in, kOtherUuids); break;
    default: uuid = in.ConsumeRandomLengthString(40);
  }
  return in.ConsumeBool() ? upper(uuid) : uuid;
}

bool writable(const BleCharacteristic& c) {
  return (c.flags & (platform::kGattWrite | platform::kGattWriteWithoutResponse)) != 0;
}

// Only the characteristic's side is lowered, so an entry of the known list written in upper case
// would never match here.
bool known(const BleCharacteristic& c) {
  const auto& k = printing::kKnownWriteCharacteristics;
  return std::find(k.begin(), k.end(), lower(c.uuid)) != k.end();
}

// What the choice may depend on: the case of the texts plays no part.
auto sameChoice(const std::optional<BleCharacteristic>& a, const std::optional<BleCharacteristic>& b) {
  // Two empty choices agree; an empty one and a filled one do not.
  if (!a || !b) return !a && !b;
  auto descriptors = [](const BleCharacteristic& c) {
    std::vector<std::string> out;
    for (const auto& d : c.descriptors) out.push_back(lower(d));
    return out;
  };
  // Entries are compared by content, not by position in the table, so duplicates count as the same
  // choice. Descriptor order still counts.
  return std::make_tuple(lower(a->uuid), lower(a->serviceUuid), a->flags, descriptors(*a)) ==
         std::make_tuple(lower(b->uuid), lower(b->serviceUuid), b->flags, descriptors(*b));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  std::vector<BleCharacteristic> table;
  // At most 6 services of 8 characteristics, so 48 entries; with no services, or only empty ones,
  // the table stays empty and is checked too.
  const int services = in.ConsumeIntegralInRange(0, 6);
  for (int s = 0; s < services; ++s) {
    const std::string service = uuidFrom(in);
    const int characteristics = in.ConsumeIntegralInRange(0, 8);
    for (int c = 0; c < characteristics; ++c) {
      // Braced initialisers run left to right, so the UUID is always drawn before the flags and a
      // saved input rebuilds the same table.
      BleCharacteristic ch{uuidFrom(in), service, in.ConsumeIntegral<std::uint32_t>(), {}};
      if (in.ConsumeBool()) ch.flags &= 0xff;  // the flags a real stack reports
      const int descriptors = in.ConsumeIntegralInRange(0, 3);
      for (int d = 0; d < descriptors; ++d) ch.descriptors.push_back(uuidFrom(in));
      table.push_back(std::move(ch));
    }
  }

  const auto chosen = printing::chooseWriteCharacteristic(table);
  const bool anyWritable = std::any_of(table.begin(), table.end(), writable);
  // Both conditions must hold for the same entry: a known characteristic that cannot be written
  // does not count.
  const bool anyKnown = std::any_of(table.begin(), table.end(), [](const auto& c) { return writable(c) && known(c); });
  FUZZ_CHECK(chosen.has_value() == anyWritable);
  if (chosen) {
    FUZZ_CHECK(std::find(table.begin(), table.end(), *chosen) != table.end());
    FUZZ_CHECK(writable(*chosen));
    // Holds both ways: a known writable entry must win over unknown ones, and an unknown one may
    // be chosen only when no known one is writable.
    FUZZ_CHECK(known(*chosen) == anyKnown);
  }

  // The order in which the stack lists the table does not change the choice.
  std::vector<BleCharacteristic> reversed(table.rbegin(), table.rend());
  // Compared without case, since reversing may bring forward an entry that differs from the first
  // choice only in its letters.
  FUZZ_CHECK(sameChoice(printing::chooseWriteCharacteristic(reversed), chosen));
  if (!table.empty()) {
    // An offset of 1 turns A, B, C into B, C, A. The guard above keeps size() - 1 from wrapping on
    // an empty table.
    std::rotate(table.begin(), table.begin() + static_cast<std::ptrdiff_t>(in.ConsumeIntegralInRange<std::size_t>(0, table.size() - 1)), table.end());
    FUZZ_CHECK(sameChoice(printing::chooseWriteCharacteristic(table), chosen));
  }
  return 0;
}
