/*
 * Pins the values appConfig() returns as literals, so changing the product name, version,
 * identifier, window settings or development address fails here until both sides agree.
 */
#include <gtest/gtest.h>

#include "app/app_config.hpp"

using namespace vorena;

TEST(AppConfig, FixedSettings) {
  const auto& c = appConfig();
  EXPECT_EQ(c.productName, "Vorena Desktop");
  EXPECT_EQ(c.version, "0.1.0");
  EXPECT_EQ(c.identifier, "com.vorena.desktop");
  EXPECT_EQ(c.window.label, "main");
  EXPECT_EQ(c.window.title, "Vorena Desktop");
  EXPECT_EQ(c.window.width, 1280);
  EXPECT_EQ(c.window.height, 800);
  EXPECT_EQ(c.window.minWidth, 900);
  EXPECT_EQ(c.window.minHeight, 600);
  EXPECT_EQ(c.devUiUrl, "http://localhost:1420/");
}
