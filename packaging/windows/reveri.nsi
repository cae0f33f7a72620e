; The Windows installer: a per-user install under %LOCALAPPDATA%\Programs\Reveri,
; a Start-menu entry and an uninstaller. No administrator rights are asked.
; The companion itself decides about starting at login (its Run value).
; makensis -DVERSION=x.y.z -DBINDIR=<folder with the executables> -DOUTFILE=<setup.exe> reveri.nsi
; A 64-bit installer for a 64-bit program (Wine and Windows on x64 both run it).
Target amd64-unicode
!include "LogicLib.nsh"

!ifndef VERSION
  !error "VERSION is required"
!endif
!ifndef BINDIR
  !error "BINDIR is required"
!endif
!ifndef OUTFILE
  !define OUTFILE "reveri-setup-${VERSION}.exe"
!endif

!define PRODUCT "Reveri"
!define APP_ID "fr.reveri.desktop"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP_ID}"
; The WebView2 runtime's client id in EdgeUpdate, per machine or per user.
!define WEBVIEW2_CLIENT "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_DOWNLOAD "https://go.microsoft.com/fwlink/p/?LinkId=2124703"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Reveri"
RequestExecutionLevel user
SetCompressor /SOLID lzma
ShowInstDetails nevershow
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "FileDescription" "Installation de Reveri — votre compagnon intelligent"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "Reveri"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
  SetShellVarContext current
  ; A 64-bit program: read the machine's 64-bit view of the registry.
  SetRegView 64
  ReadRegStr $0 HKLM "SOFTWARE\WOW6432Node\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}" "pv"
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKLM "SOFTWARE\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKCU "Software\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    MessageBox MB_OK|MB_ICONEXCLAMATION "Reveri a besoin du moteur d'affichage Microsoft Edge WebView2, qui n'est pas installé sur cet ordinateur.$\r$\n$\r$\nReveri sera installé, mais ne pourra démarrer qu'une fois ce moteur installé. Vous pouvez le télécharger gratuitement sur le site de Microsoft :$\r$\n${WEBVIEW2_DOWNLOAD}" /SD IDOK
  ${EndIf}
FunctionEnd

Section "Reveri"
  SetOutPath "$INSTDIR"
  File "${BINDIR}/reveri.exe"
  File "${BINDIR}/reveri-cmd.exe"
  File "${BINDIR}/WebView2Loader.dll"
  WriteUninstaller "$INSTDIR\Uninstall.exe"
  CreateShortCut "$SMPROGRAMS\Reveri.lnk" "$INSTDIR\reveri.exe" "" "$INSTDIR\reveri.exe" 0 SW_SHOWNORMAL "" "Reveri — votre compagnon intelligent"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Reveri"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Reveri"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\reveri.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

Section "Uninstall"
  ; Entries pointing at the program go first, the folder last: once the folder
  ; is gone the uninstall is complete, which is what callers wait for.
  Delete "$SMPROGRAMS\Reveri.lnk"
  ; The companion's start at login would point at a program that is gone.
  DeleteRegValue HKCU "Software\Microsoft\Windows\CurrentVersion\Run" "Reveri Desktop"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  Delete "$INSTDIR\reveri.exe"
  Delete "$INSTDIR\reveri-cmd.exe"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
SectionEnd
