/*
 * Pins how hosts and socket addresses are sorted into kinds, and which kinds a connection may go
 * to. kindOfHost reads text and may give no answer, classifyAddress reads a sockaddr and answers
 * even for null, and mayConnect decides from a kind and an optional platform kind.
 */
#include <gtest/gtest.h>
#include <sys/un.h>

#include "net/address_kind.hpp"

using vorena::net::AddressKind;
using vorena::net::kindOfHost;
using vorena::net::mayConnect;

namespace {

TEST(AddressKind, EachLiteralFallsInItsRange) {
  struct Case {
    const char* host;
    AddressKind kind;
  };
  const Case cases[] = {
      {"8.8.8.8", AddressKind::Public},          {"93.184.216.34", AddressKind::Public},
      {"126.255.255.255", AddressKind::Public},  {"127.0.0.1", AddressKind::Loopback},
      {"127.255.0.9", AddressKind::Loopback},    {"128.0.0.1", AddressKind::Public},
      {"10.0.0.1", AddressKind::Private},        {"9.255.255.255", AddressKind::Public},
      {"11.0.0.0", AddressKind::Public},         {"172.16.0.1", AddressKind::Private},
      {"172.31.255.255", AddressKind::Private},  {"172.15.255.255", AddressKind::Public},
      {"172.32.0.0", AddressKind::Public},       {"192.168.1.1", AddressKind::Private},
      {"192.169.0.1", AddressKind::Public},      {"100.64.0.1", AddressKind::Private},
      {"100.127.255.255", AddressKind::Private}, {"100.128.0.0", AddressKind::Public},
      {"169.254.169.254", AddressKind::LinkLocal}, {"169.255.0.1", AddressKind::Public},
      {"0.0.0.0", AddressKind::Unspecified},     {"0.1.2.3", AddressKind::Unspecified},
      {"224.0.0.1", AddressKind::Multicast},     {"239.255.255.250", AddressKind::Multicast},
      {"255.255.255.255", AddressKind::Multicast}, {"223.255.255.255", AddressKind::Public},
      {"::1", AddressKind::Loopback},            {"[::1]", AddressKind::Loopback},
      {"::", AddressKind::Unspecified},          {"2001:4860:4860::8888", AddressKind::Public},
      {"fc00::1", AddressKind::Private},         {"fd12:3456::1", AddressKind::Private},
      {"fec0::1", AddressKind::Private},         {"fe80::1", AddressKind::LinkLocal},
      {"fe80::1%eth0", AddressKind::LinkLocal},  {"febf::1", AddressKind::LinkLocal},
      {"fbff::1", AddressKind::Public},          {"ff02::1", AddressKind::Multicast},
      {"::ffff:127.0.0.1", AddressKind::Loopback}, {"::ffff:192.168.0.1", AddressKind::Private},
      {"[::ffff:a9fe:a9fe]", AddressKind::LinkLocal}, {"::ffff:0.0.0.0", AddressKind::Unspecified},
      {"::ffff:8.8.8.8", AddressKind::Public},   {"::10.0.0.1", AddressKind::Private},
      {"::ffff:224.0.0.1", AddressKind::Multicast},
  };
  for (const auto& c : cases) {
    auto kind = kindOfHost(c.host);
    // Must be an ASSERT: the next line dereferences the optional.
    ASSERT_TRUE(kind.has_value()) << c.host;
    EXPECT_EQ(*kind, c.kind) << c.host;
  }
}

TEST(AddressKind, NamesTellNothingButLocalhost) {
  // Letter case, a final dot and a label in front make no difference.
  for (const char* loop : {"localhost", "LOCALHOST", "localhost.", "till.localhost"})
    EXPECT_EQ(kindOfHost(loop), AddressKind::Loopback) << loop;
  for (const char* name : {"example.com", "localhost.example.com", "mylocalhost", "", "[]", "10.0.0.1.example.com", "0x7f.1"})
    EXPECT_FALSE(kindOfHost(name).has_value()) << name;
}

TEST(AddressKind, OtherFamiliesAreNotAddressesToConnectTo) {
  sockaddr_un local{};
  local.sun_family = AF_UNIX;
  // Unspecified is a kind mayConnect refuses whatever the platform's kind, so an unknown family or
  // a null pointer cannot pass as Public.
  EXPECT_EQ(vorena::net::classifyAddress(reinterpret_cast<const sockaddr*>(&local)), AddressKind::Unspecified);
  EXPECT_EQ(vorena::net::classifyAddress(nullptr), AddressKind::Unspecified);
}

TEST(AddressKind, OnlyPublicAddressesAndThePlatformsOwnKindMayBeConnectedTo) {
  // Kept by hand: a new AddressKind is covered only once it is added here.
  const AddressKind all[] = {AddressKind::Public,    AddressKind::Loopback,    AddressKind::Private,
                             AddressKind::LinkLocal, AddressKind::Unspecified, AddressKind::Multicast};
  for (AddressKind kind : all) {
    EXPECT_EQ(mayConnect(kind, std::nullopt), kind == AddressKind::Public);
    EXPECT_EQ(mayConnect(kind, AddressKind::Public), kind == AddressKind::Public);
    // The platform's kind opens that kind alone: with Private, a Private or Public address passes
    // but Loopback does not.
    for (AddressKind platform : {AddressKind::Loopback, AddressKind::Private, AddressKind::LinkLocal})
      EXPECT_EQ(mayConnect(kind, platform), kind == AddressKind::Public || kind == platform);
    // These two stay refused even when the platform itself has that kind.
    for (AddressKind platform : {AddressKind::Unspecified, AddressKind::Multicast})
      EXPECT_EQ(mayConnect(kind, platform), kind == AddressKind::Public);
  }
}

}  // namespace
