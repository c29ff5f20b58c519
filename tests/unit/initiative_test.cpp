/*
 * Checks that announced navigations, steps and panels can each be claimed once. A Note call
 * records an announcement and a Take call uses up a matching one, while AnnouncedNavigation only
 * looks. Lapse drops navigations and steps still unclaimed.
 */
#include "platform/gtk/policy/initiative.h"

#include <gtest/gtest.h>

#include <string>

namespace bz {
namespace {

TEST(Initiative, AnAnnouncedNavigationIsTakenOnce) {
  Initiative initiative;
  initiative.NoteNavigation("http://a/next.html");
  // A take for another address fails and leaves the announcement for the right one.
  EXPECT_FALSE(initiative.TakeNavigation("http://a/other.html"));
  EXPECT_TRUE(initiative.AnnouncedNavigation("http://a/next.html"));
  EXPECT_TRUE(initiative.TakeNavigation("http://a/next.html"));
  EXPECT_FALSE(initiative.AnnouncedNavigation("http://a/next.html"));
  EXPECT_FALSE(initiative.TakeNavigation("http://a/next.html"));
}

TEST(Initiative, WhatANewDocumentFindsUnusedLapses) {
  Initiative initiative;
  initiative.NoteNavigation("http://a/unmade.html");
  initiative.NoteStep();
  initiative.Lapse();
  EXPECT_FALSE(initiative.TakeNavigation("http://a/unmade.html"));
  EXPECT_FALSE(initiative.TakeStep());
}

TEST(Initiative, EachAnnouncedStepIsTakenOnce) {
  Initiative initiative;
  EXPECT_FALSE(initiative.TakeStep());
  initiative.NoteStep();
  initiative.NoteStep();
  EXPECT_TRUE(initiative.TakeStep());
  EXPECT_TRUE(initiative.TakeStep());
  EXPECT_FALSE(initiative.TakeStep());
}

TEST(Initiative, AnnouncementsPastTheKeptNumberAreDropped) {
  Initiative initiative;
  for (int i = 0; i < 100; ++i) {
    initiative.NoteNavigation("http://a/" + std::to_string(i));
    initiative.NoteStep();
  }
  // The oldest navigation is gone and the newest stays. The exact limit is left open: fewer than
  // 100 steps must survive.
  EXPECT_FALSE(initiative.TakeNavigation("http://a/0"));
  EXPECT_TRUE(initiative.TakeNavigation("http://a/99"));
  int steps = 0;
  while (initiative.TakeStep())
    ++steps;
  EXPECT_LT(steps, 100);
}

TEST(Initiative, APanelIsTheOneAnnouncedLast) {
  Initiative initiative;
  initiative.NotePanel(PanelKind::kAlert, "hello");
  EXPECT_FALSE(initiative.TakePanel(PanelKind::kConfirm, "hello"));
  // Announced afresh, so the test does not depend on whether the failed take used up the first
  // one.
  initiative.NotePanel(PanelKind::kAlert, "hello");
  EXPECT_TRUE(initiative.TakePanel(PanelKind::kAlert, "hello"));
  EXPECT_FALSE(initiative.TakePanel(PanelKind::kAlert, "hello"));
}

}  // namespace
}  // namespace bz
