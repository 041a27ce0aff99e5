; The Windows installer: tarv.exe and its papers into Program Files, a
; Start menu entry, and an uninstaller that Windows' list of programs knows.
; makensis -DVERSION=1.1.0 -DSTAGE=folder -DOUTFILE=tarv-setup.exe tarv.nsi
Unicode true
SetCompressor /SOLID lzma
Name "TARV ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\TARV"
InstallDirRegKey HKLM "Software\TARV" "InstallDir"
RequestExecutionLevel admin

!include "MUI2.nsh"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\TARV"

Section "TARV"
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  File "${STAGE}\tarv.exe"
  File "${STAGE}\README.txt"
  File "${STAGE}\LICENSE.txt"
  File "${STAGE}\NOTICES.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortCut "$SMPROGRAMS\TARV.lnk" "$INSTDIR\tarv.exe"
  WriteRegStr HKLM "Software\TARV" "InstallDir" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "TARV"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tarv.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  Delete "$SMPROGRAMS\TARV.lnk"
  Delete "$INSTDIR\tarv.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\NOTICES.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegKey HKLM "Software\TARV"
SectionEnd
