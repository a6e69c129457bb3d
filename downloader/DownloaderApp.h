// The application object: it runs the main window modally, and the program ends when the window
// closes.
#pragma once

#include <string>

#include "platform/types/win_types.h"

class CDownloaderApp {
 public:
  // Runs the main window until it closes. FALSE: there is nothing more to run.
  BOOL InitInstance();

  // True when the window handed a verified package to the shell and the shell started it.
  bool PackageStarted() const { return m_bPackageStarted; }

  // When set, the window writes its picture there at each final state (DL_WINDOW_SNAPSHOT).
  std::string m_snapshotFile;

 private:
  bool m_bPackageStarted = false;
};
