#pragma once
// The toolkit of the Qt layer: the operations of app/toolkit.h on the newest main window.

// Installs it as the toolkit the handlers use (every main window does as it is made).
void installQtToolkit();
