# The Windows program: the Win32 layer over the handlers, its resources and the .exe.
# One file with no DLLs of its own: the compiler's run-time libraries are linked in
# statically (the toolchain file's -static), and only the system's own DLLs are used.

enable_language(RC)

# The Win32 layer: the window, its toolkit over the standard controls, the program's start.
add_library(morvane_win32 STATIC
    ui/main_window_windows.cpp
    ui/main_window_windows.h
    ui/toolkit_windows.cpp
    ui/toolkit_windows.h
    ui/display_text_windows.cpp
    ui/display_text_windows.h
    app/startup_windows.cpp
)
target_link_libraries(morvane_win32 PUBLIC morvane_handlers comctl32 uxtheme user32 gdi32)

set(MORVANE_WINDOWS_RESOURCES ${PROJECT_SOURCE_DIR}/packaging/windows)
set(MORVANE_WINDOWS_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/morvane-resolver.manifest)
configure_file(packaging/windows/morvane-resolver.manifest ${MORVANE_WINDOWS_MANIFEST} @ONLY)
configure_file(packaging/windows/morvane-resolver.rc.in
    ${CMAKE_CURRENT_BINARY_DIR}/morvane-resolver.rc @ONLY)

add_executable(morvane-resolver WIN32 app/main.cpp
    ${CMAKE_CURRENT_BINARY_DIR}/morvane-resolver.rc)
target_link_libraries(morvane-resolver PRIVATE morvane_win32)
# No symbols in the shipped program; the build folder keeps nothing else of it.
target_link_options(morvane-resolver PRIVATE -s)
set_property(SOURCE ${CMAKE_CURRENT_BINARY_DIR}/morvane-resolver.rc APPEND PROPERTY
    OBJECT_DEPENDS ${MORVANE_WINDOWS_MANIFEST}
    ${MORVANE_WINDOWS_RESOURCES}/morvane-resolver.ico)

install(TARGETS morvane-resolver RUNTIME DESTINATION .)

# The installer and the portable archive.
add_subdirectory(packaging/windows)
