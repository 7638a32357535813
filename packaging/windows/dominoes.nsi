; The Windows installer: puts dominoes.scr in the 64-bit system folder, where
; Screen Saver Settings lists it, and registers an uninstaller in Programs and
; Features. make-installer.sh passes the defines:
;   SCR        the built dominoes.scr
;   VERSION    1.0.0
;   PUBLISHER  who publishes it (Programs and Features' "Publisher")
;   CONTACT    their address
;   LICENSE    the licence file, shown before installing
;   OUTFILE    the installer to write

Unicode true
; A 64-bit installer: it runs without a 32-bit side of the system (none of
; WOW64's folder or registry redirection applies to it), and $SYSDIR is the
; 64-bit system folder the 64-bit .scr belongs in.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!include LogicLib.nsh
!include FileFunc.nsh
!include MUI2.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Dominoes"
!define DESKTOP_KEY "Control Panel\Desktop"

Name "Dominoes"
OutFile "${OUTFILE}"
; Only the uninstaller lives here; the saver itself goes to $SYSDIR.
InstallDir "$PROGRAMFILES64\Dominoes"
BrandingText "Dominoes ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "Dominoes"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "Dominoes screen saver installer"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "LegalCopyright" "MIT licence"

!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_LICENSE "${LICENSE}"
!insertmacro MUI_PAGE_INSTFILES
; Choosing the saver replaces the user's current one, so it is offered, not done.
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_NOTCHECKED
!define MUI_FINISHPAGE_RUN_TEXT "Open Screen Saver Settings with Dominoes chosen"
!define MUI_FINISHPAGE_RUN_FUNCTION ChooseSaver
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

Section "Dominoes"
  SetOutPath "$SYSDIR"
  File "/oname=dominoes.scr" "${SCR}"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Dominoes screen saver"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Contact" "${CONTACT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$SYSDIR\dominoes.scr"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$SYSDIR" "/M=dominoes.scr /S=0K /G=0" $0 $1 $2
  ${GetSize} "$INSTDIR" "/S=0K" $3 $1 $2
  IntOp $0 $0 + $3
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; The finish page's offer, taken: the saver chosen for this user, and the
; settings opened on it so that its wait time can be set (never in /S).
Function ChooseSaver
  WriteRegStr HKCU "${DESKTOP_KEY}" "SCRNSAVE.EXE" "$SYSDIR\dominoes.scr"
  Exec '"$SYSDIR\control.exe" desk.cpl,,@screensaver'
FunctionEnd

Section "Uninstall"
  ; The user's choice of saver goes only if it still names this one, in its
  ; long or its short form (Windows' own settings may write either).
  ReadRegStr $0 HKCU "${DESKTOP_KEY}" "SCRNSAVE.EXE"
  GetFullPathName /SHORT $1 "$SYSDIR\dominoes.scr"
  ${If} $0 != ""
    ${If} $0 == "$SYSDIR\dominoes.scr"
    ${OrIf} $0 == $1
      DeleteRegValue HKCU "${DESKTOP_KEY}" "SCRNSAVE.EXE"
    ${EndIf}
  ${EndIf}

  Delete "$SYSDIR\dominoes.scr"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
