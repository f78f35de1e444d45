; Corvane's Windows installer: per user, no administrator rights, always into
; %LOCALAPPDATA%\Programs\Corvane, with a Start-menu entry and an uninstaller that
; removes everything it put there. makensis -DVERSION=... -DBIN=... -DLICENCES=... -DOUTFILE=...
Unicode true
; A 64-bit installer for 64-bit programs (and Wine without its 32-bit half runs it).
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Corvane"

Name "Corvane ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Corvane"
ShowInstDetails nevershow
ShowUninstDetails nevershow

Page license
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles
LicenseData "${LICENCES}\LICENSE"

Section "Corvane"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File "${BIN}\*.exe"
  File /nonfatal "${BIN}\*.dll"
  ; The test program is not for users.
  Delete "$INSTDIR\corvane-windows-tests.exe"
  SetOutPath "$INSTDIR\licences"
  File /r "${LICENCES}\*"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateDirectory "$SMPROGRAMS\Corvane"
  IfFileExists "$INSTDIR\corvane.exe" 0 +2
    CreateShortcut "$SMPROGRAMS\Corvane\Corvane.lnk" "$INSTDIR\corvane.exe"
  CreateShortcut "$SMPROGRAMS\Corvane\卸载 Corvane.lnk" "$INSTDIR\uninstall.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Corvane"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  ; Everything under the program's folder is ours; so are the locks and settings
  ; Corvane kept for this user.
  RMDir /r "$INSTDIR"
  RMDir /r "$SMPROGRAMS\Corvane"
  RMDir /r "$LOCALAPPDATA\Corvane"
  RMDir /r "$APPDATA\Corvane"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ; %LOCALAPPDATA%\Programs may have been made for us alone.
  RMDir "$LOCALAPPDATA\Programs"
SectionEnd
