/*
 * Checks by table that allowPermission grants a user media request that names the camera alone and
 * comes from the app's own page, and refuses the rows that depart from this.
 */
#include <gtest/gtest.h>

#include "web/permission_policy.hpp"

using namespace vorena;

namespace {

struct Case {
  const char* name;
  PermissionAsk ask;
  bool allowed;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Permissions : public ::testing::TestWithParam<Case> {};

TEST_P(Permissions, OnlyTheCameraForTheOwnPage) {
  EXPECT_EQ(allowPermission(GetParam().ask), GetParam().allowed);
}

constexpr auto media = PermissionKind::UserMedia;

// After the kind, the flags are microphone, camera, screen and own page, in that order. In
// screen_reported_as_video the camera flag is set too, and the screen flag must still lead to a
// refusal.
INSTANTIATE_TEST_SUITE_P(
    Policy, Permissions,
    ::testing::Values(
        Case{"camera_own_page", {media, false, true, false, true}, true},
        Case{"camera_foreign_page", {media, false, true, false, false}, false},
        Case{"camera_and_microphone", {media, true, true, false, true}, false},
        Case{"microphone_only", {media, true, false, false, true}, false},
        Case{"screen_capture", {media, false, false, true, true}, false},
        Case{"screen_reported_as_video", {media, false, true, true, true}, false},
        Case{"nothing_named", {media, false, false, false, true}, false},
        Case{"other_kind_own_page", {PermissionKind::Other, false, true, false, true}, false},
        Case{"other_kind_foreign_page", {PermissionKind::Other, false, false, false, false}, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
