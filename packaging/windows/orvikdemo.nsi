; The OrvikDemo installer for 64-bit Windows. makensis gets the version,
; the publisher and the paths of the built programs from CMake
; (packaging/windows/CMakeLists.txt, target "installer").
;
;   OrvikDemo-<version>-setup.exe            asks, as an administrator
;   OrvikDemo-<version>-setup.exe /S         installs silently
;   OrvikDemo-<version>-setup.exe /S /SERVICE  ... and registers the service
;   Uninstall.exe /S                         removes it silently
;
; The uninstaller removes what the installer put down, and the service if it
; is registered; the users' ovd.ini, ovd.log and history stay.

; A 64-bit installer for 64-bit programs (it also runs where Windows has no
; 32-bit layer, as under a 64-bit-only Wine).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "x64.nsh"

!define PRODUCT "OrvikDemo"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define FIREWALL_RULE "OrvikDemo scanner server"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION} - ${PUBLISHER}"

VIProductVersion "${VERSION_QUAD}"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} installer"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_SMALLDESC
!define MUI_FINISHPAGE_RUN "$INSTDIR\orvikdemo.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Start OrvikDemo"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Section "OrvikDemo (required)" SecMain
    SectionIn RO
    SetOutPath "$INSTDIR"
    File "${PROGRAM_DIR}\orvikdemo.exe"
    File "${PROGRAM_DIR}\orvikdemo-server.exe"
    File "${PROGRAM_DIR}\orvikdemo-scanner.exe"
    File "${PROGRAM_DIR}\orvikdemo-history.exe"
    SetOutPath "$INSTDIR\licenses"
    File /r "${LICENSE_DIR}\*.*"
    SetOutPath "$INSTDIR"

    ; The window for every user of this PC.
    SetShellVarContext all
    CreateDirectory "$SMPROGRAMS\${PRODUCT}"
    CreateShortcut "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk" "$INSTDIR\orvikdemo.exe"
    CreateShortcut "$SMPROGRAMS\${PRODUCT}\Uninstall ${PRODUCT}.lnk" "$INSTDIR\Uninstall.exe"

    WriteUninstaller "$INSTDIR\Uninstall.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\orvikdemo.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section /o "Run the server as a Windows service" SecService
    ; A service has no desktop on which Windows could ask about the
    ; firewall, so the rule is made here.
    nsExec::ExecToLog 'netsh advfirewall firewall add rule name="${FIREWALL_RULE}" dir=in action=allow program="$INSTDIR\orvikdemo-server.exe" enable=yes'
    Pop $0
    nsExec::ExecToLog '"$INSTDIR\orvikdemo-server.exe" --install-service'
    Pop $0
    ${If} $0 != 0
        DetailPrint "The service could not be registered (exit code $0)."
    ${Else}
        nsExec::ExecToLog 'sc start ${PRODUCT}'
        Pop $0
    ${EndIf}
SectionEnd

LangString DESC_SecMain ${LANG_ENGLISH} "The window, the server without a window, the scanner simulator and the history tool."
LangString DESC_SecService ${LANG_ENGLISH} "Registers orvikdemo-server as the service OrvikDemo, started with Windows, with the settings of the user who installs."
!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
    !insertmacro MUI_DESCRIPTION_TEXT ${SecMain} $(DESC_SecMain)
    !insertmacro MUI_DESCRIPTION_TEXT ${SecService} $(DESC_SecService)
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Function .onInit
    ${IfNot} ${RunningX64}
        MessageBox MB_ICONSTOP "OrvikDemo needs 64-bit Windows."
        Abort
    ${EndIf}
    SetRegView 64
    ; /SERVICE chooses the service section, for a silent install.
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/SERVICE" $1
    ${IfNot} ${Errors}
        SectionSetFlags ${SecService} ${SF_SELECTED}
    ${EndIf}
FunctionEnd

Function un.onInit
    SetRegView 64
FunctionEnd

Section "Uninstall"
    ; Stops and removes the service when it is registered; says so when not.
    nsExec::ExecToLog '"$INSTDIR\orvikdemo-server.exe" --uninstall-service'
    Pop $0
    nsExec::ExecToLog 'netsh advfirewall firewall delete rule name="${FIREWALL_RULE}"'
    Pop $0

    Delete "$INSTDIR\orvikdemo.exe"
    Delete "$INSTDIR\orvikdemo-server.exe"
    Delete "$INSTDIR\orvikdemo-scanner.exe"
    Delete "$INSTDIR\orvikdemo-history.exe"
    RMDir /r "$INSTDIR\licenses"
    Delete "$INSTDIR\Uninstall.exe"
    RMDir "$INSTDIR"

    SetShellVarContext all
    Delete "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk"
    Delete "$SMPROGRAMS\${PRODUCT}\Uninstall ${PRODUCT}.lnk"
    RMDir "$SMPROGRAMS\${PRODUCT}"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
