; The Windows installer: installs the program for the current user alone, with no
; administrator rights, under %LOCALAPPDATA%\Programs\morvane-resolver. The program writes
; its debug dumps beside its own .exe, which a normal user could not do under Program Files.
;
;   makensis -DVERSION=1.2.3 -DEXE=path\to\morvane-resolver.exe -DOUTFILE=setup.exe installer.nsi
;
; /S installs silently into the default folder (or /D=folder, given last). The uninstaller
; (/S silent too) removes what this installer put there and leaves every other file,
; the user's dumps above all; the folder goes only when nothing else is left in it.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
; A file that cannot be written (the program still running, during an update) may not be
; skipped: the install stops with an error instead of reporting success over the old files.
AllowSkipFiles off
ManifestDPIAware true

!ifndef VERSION
    !error "VERSION is not defined (-DVERSION=x.y.z)"
!endif
!ifndef EXE
    !error "EXE is not defined (-DEXE=path to morvane-resolver.exe)"
!endif
!ifndef OUTFILE
    !define OUTFILE "morvane-resolver-${VERSION}-setup.exe"
!endif
!ifndef ICON
    ; makensis works in this file's folder: the icon beside it, and EXE given as a full path.
    !define ICON "morvane-resolver.ico"
!endif

!define PRODUCT "Morvane视频地址解析器"
!define PUBLISHER "Palvero"
!define PROGRAM "morvane-resolver.exe"
!define UNINSTALLER "uninstall.exe"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\morvane-resolver"

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
; An ASCII folder: the program hands its own folder to the system in the narrow code
; page, where a name outside that code page would not survive.
InstallDir "$LOCALAPPDATA\Programs\morvane-resolver"
; A new version goes where the earlier one is.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} ${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\${PROGRAM}"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; The first language is the one used when the system's own is neither.
!insertmacro MUI_LANGUAGE "SimpChinese"
!insertmacro MUI_LANGUAGE "English"

LangString program_in_use ${LANG_SIMPCHINESE} "${PRODUCT} 正在运行。请先关闭它，再卸载。"
LangString program_in_use ${LANG_ENGLISH} "${PRODUCT} is running. Close it, then uninstall it again."

Section "-program"
    SetShellVarContext current
    SetOutPath "$INSTDIR"
    File "/oname=${PROGRAM}" "${EXE}"
    WriteUninstaller "$INSTDIR\${UNINSTALLER}"
    CreateShortcut "${SHORTCUT}" "$INSTDIR\${PROGRAM}" "" "$INSTDIR\${PROGRAM}" 0

    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$\"$INSTDIR\${PROGRAM}$\",0"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" "$\"$INSTDIR\${UNINSTALLER}$\""
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" "$\"$INSTDIR\${UNINSTALLER}$\" /S"
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
    ; In KiB, as the system's list of programs shows it: the program and its uninstaller.
    ${GetSize} "$INSTDIR" "/M=${PROGRAM} /S=0K /G=0" $0 $1 $2
    ${GetSize} "$INSTDIR" "/M=${UNINSTALLER} /S=0K /G=0" $3 $1 $2
    IntOp $0 $0 + $3
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
    SetShellVarContext current
    ; Only what the installer wrote, by name: the dumps beside the program are the
    ; user's, and the folder may hold other files of the user's as well.
    ; A program still running cannot be deleted: stop there, with the entry in the list of
    ; programs kept, rather than report an uninstall that left the program behind.
    ClearErrors
    Delete "$INSTDIR\${PROGRAM}"
    ${If} ${Errors}
        MessageBox MB_OK|MB_ICONSTOP "$(program_in_use)" /SD IDOK
        SetErrorLevel 2
        Quit
    ${EndIf}
    Delete "${SHORTCUT}"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
    Delete "$INSTDIR\${UNINSTALLER}"
    ; Removed only when empty.
    RMDir "$INSTDIR"
SectionEnd
