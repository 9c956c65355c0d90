# The Windows program: its platform layer, resources and the .exe. Filled in with the Win32 layer.
