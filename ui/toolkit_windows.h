#pragma once
// The toolkit of the Win32 layer: the operations of app/toolkit.h on the main window.

// Installs it as the toolkit the handlers use.
void installWindowsToolkit();
