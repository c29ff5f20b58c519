/*
 * Runs the release start page in a headless window.
 */
#include "app/start_up.h"
#include "platform/headless/headless_window.h"

int main() {
  return bz::StartUp(bz::CreateHeadlessWindow, bz::CurrentProfile());
}
