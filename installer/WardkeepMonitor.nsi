; The setup of Wardkeep Monitor: installs the program for every user of the
; computer into the 32-bit Program Files folder (the 64-bit build of this
; script: the 64-bit one), and its uninstaller takes it away again.
;
; makensis -DEXE=<WardkeepMonitor.exe> -DMESSAGE_FILE=<WardkeepMessages.dll>
;          -DVERSION=<x.y.z> -DUPGRADE_CODE=<{guid}> -DOUTFILE=<setup.exe>
;          [-DAMD64] WardkeepMonitor.nsi
; The shipped setup is the 32-bit one around the 32-bit program; -DAMD64
; builds the same script as a 64-bit setup around the 64-bit program, which
; is the one the tests run.
;
; Switches of the setup:   /S silent, /D=<folder> where to install (last),
;                          /RUN start the program at the end of a silent
;                          install, /NODECOYS place no decoys of the
;                          program's own (see the decoys' page).
; Switches of uninstall.exe: /S silent, /REMOVESETTINGS remove the settings
;                          too, _?=<folder> (last) wait and give the exit
;                          code.
; Exit code: 0 done, 1 cancelled, 2 failed, 740 no administrator rights,
;            1638 installed by the Windows Installer package (whose
;            upgrade code is UPGRADE_CODE): one of the two only.
;
; The guard service is the program itself (WardkeepMonitor.exe /service):
; the setup has the installed program register and start it
; (/install-service) once the files are in place, has the new program stop
; it (/stop-service) before the old file is replaced and start it again
; (/start-service) when the file cannot be replaced, and the uninstaller
; has the program remove it (/remove-service) before the file goes. Both
; have the program end its copies in every session (/end-copies) before
; its file is replaced or removed.

Unicode true
!ifdef AMD64
  Target amd64-unicode
!else
  Target x86-unicode
!endif
SetCompressor /SOLID lzma
ManifestDPIAware true
RequestExecutionLevel admin

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include nsDialogs.nsh

!define PRODUCT "Wardkeep Monitor"
!define PUBLISHER "Gloamridge"
!define EXE_NAME "WardkeepMonitor.exe"
; The Event Log's message table, in a file of its own that Event Viewer may
; hold open while the program's file is replaced.
!define MESSAGE_FILE_NAME "WardkeepMessages.dll"
!define UNINSTALLER "uninstall.exe"
; The running program's main window: its class and caption.
!define WINDOW_CLASS "WardkeepForm"
!define WINDOW_CAPTION "Wardkeep Monitor - Gloamridge"
; The message that makes a running copy end by the exit button's way.
!define EXIT_REQUEST "Wardkeep Monitor exit request"
!define EXIT_WAIT_MS 5000
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define EVENT_SOURCE_KEY "SYSTEM\CurrentControlSet\Services\EventLog\Application\${PRODUCT}"
!define TASK_NAME "${PRODUCT}"
; The program opens its settings under this path itself; a setup of the
; same width opens the same key by the same path.
!define SETTINGS_KEY "SOFTWARE\WOW6432Node\${PRODUCT}"

; The program's own version resource must say the same version.
!getdllversion "${EXE}" EXE_VERSION_
!if "${EXE_VERSION_1}.${EXE_VERSION_2}.${EXE_VERSION_3}" != "${VERSION}"
  !error "${EXE} says version ${EXE_VERSION_1}.${EXE_VERSION_2}.${EXE_VERSION_3}, the build ${VERSION}"
!endif

Name "${PRODUCT}"
BrandingText "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
!ifdef AMD64
  InstallDir "$PROGRAMFILES64\${PRODUCT}"
!else
  InstallDir "$PROGRAMFILES32\${PRODUCT}"
!endif
; An upgrade goes where the last install went.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
; A file that cannot be written stops the setup: no half-replaced program.
AllowSkipFiles off

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} setup"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "© ${PUBLISHER}"

!define MUI_ICON "../app/resources/wardkeep.ico"
!define MUI_UNICON "../app/resources/wardkeep.ico"
!define MUI_ABORTWARNING

!insertmacro MUI_PAGE_DIRECTORY
Page custom DecoysPage DecoysPageLeave
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_FUNCTION StartProgram
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

; The program speaks Traditional Chinese; the setup does too, and English
; on systems in other languages.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "TradChinese"

LangString NeedsAdmin ${LANG_ENGLISH} "${PRODUCT} is installed and removed for every user of this computer. Please run it again as an administrator."
LangString NeedsAdmin ${LANG_TRADCHINESE} "${PRODUCT} 為這台電腦的所有使用者安裝和移除，請以系統管理員身分重新執行。"
; $R0: the name of the file in $INSTDIR.
LangString CannotReplace ${LANG_ENGLISH} "$INSTDIR\$R0 cannot be replaced. Close ${PRODUCT} and run the setup again."
LangString CannotReplace ${LANG_TRADCHINESE} "無法取代 $INSTDIR\$R0，請結束 ${PRODUCT} 後重新執行安裝程式。"
LangString CannotRemove ${LANG_ENGLISH} "$INSTDIR\${EXE_NAME} cannot be removed. Close ${PRODUCT} and run the uninstaller again."
LangString CannotRemove ${LANG_TRADCHINESE} "無法移除 $INSTDIR\${EXE_NAME}，請結束 ${PRODUCT} 後重新執行解除安裝程式。"
LangString ServiceUnsafe ${LANG_ENGLISH} "$INSTDIR can be changed by users other than administrators, so the guard service was not registered: only the window program guards, while an administrator runs it. Install into Program Files to have the service."
LangString ServiceUnsafe ${LANG_TRADCHINESE} "$INSTDIR 可由系統管理員以外的使用者變更，因此未登錄守護服務：只有系統管理員執行視窗程式時才會監控。請安裝到 Program Files 以使用守護服務。"
LangString ServiceFailed ${LANG_ENGLISH} "The guard service could not be registered or started (error $R0). Run the setup again."
LangString ServiceFailed ${LANG_TRADCHINESE} "無法登錄或啟動守護服務（錯誤 $R0），請重新執行安裝程式。"
LangString ServiceNotRemoved ${LANG_ENGLISH} "The guard service could not be stopped and removed (error $R0). Run the uninstaller again."
LangString ServiceNotRemoved ${LANG_TRADCHINESE} "無法停止並移除守護服務（錯誤 $R0），請重新執行解除安裝程式。"
LangString InstalledByPackage ${LANG_ENGLISH} "${PRODUCT} is installed by its Windows Installer package (.msi). Upgrade it with a newer package, or remove it in Programs and Features before running this setup."
LangString InstalledByPackage ${LANG_TRADCHINESE} "${PRODUCT} 已由其 Windows Installer 套件（.msi）安裝。請以較新的套件升級，或先在「程式和功能」中移除後再執行本安裝程式。"
LangString ProgramSection ${LANG_ENGLISH} "${PRODUCT}"
LangString ProgramSection ${LANG_TRADCHINESE} "${PRODUCT}"
LangString SettingsSection ${LANG_ENGLISH} "Settings"
LangString SettingsSection ${LANG_TRADCHINESE} "設定"
LangString SettingsDescription ${LANG_ENGLISH} "The chosen files and folders, in HKEY_LOCAL_MACHINE\${SETTINGS_KEY}"
LangString SettingsDescription ${LANG_TRADCHINESE} "選擇的檔案和資料夾，在 HKEY_LOCAL_MACHINE\${SETTINGS_KEY}"

; --- The decoys the program places itself: a page that says what goes
; where, with a box to leave them out (on by default), and /NODECOYS for a
; silent setup. The installed program places them (/place-decoys) or, with
; the box cleared, removes those of an earlier install (/remove-decoys).
LangString DecoysTitle ${LANG_ENGLISH} "Decoy files"
LangString DecoysTitle ${LANG_TRADCHINESE} "誘餌檔案"
LangString DecoysSubtitle ${LANG_ENGLISH} "Files placed where encryptors begin, so that they meet one first"
LangString DecoysSubtitle ${LANG_TRADCHINESE} "放在勒索程式最先經過的地方，讓它先碰到誘餌"
LangString DecoysText ${LANG_ENGLISH} "${PRODUCT} places three small hidden documents (.docx, .xlsx, .pdf or .jpg, with ordinary names that sort first) in the Desktop, Documents, Pictures, Music and Videos of every user of this computer and at the root of each fixed local drive: one file and one folder holding two more in each. Never in Downloads, the Recycle Bin, OneDrive or other synchronised folders, removable drives or shares.$\r$\n$\r$\nThey are guarded like the files you choose: opening, moving or deleting one while monitoring runs shuts the computer down. Remove them from the tray icon's menu, or by uninstalling."
LangString DecoysText ${LANG_TRADCHINESE} "${PRODUCT} 會在這台電腦每位使用者的桌面、文件、圖片、音樂和影片資料夾，以及每個本機固定磁碟的根目錄，各放一個隱藏的小文件（.docx、.xlsx、.pdf 或 .jpg，檔名普通且排在最前面）和一個內有兩個文件的資料夾。不會放在下載、資源回收筒、OneDrive 或其他同步資料夾、卸除式磁碟或網路共用資料夾。$\r$\n$\r$\n這些檔案和您選擇的檔案一樣受到監控：監控中開啟、移動或刪除其中一個會讓電腦關機。可從通知區域圖示的選單移除，解除安裝時也會移除。"
LangString DecoysBox ${LANG_ENGLISH} "Place the decoy files"
LangString DecoysBox ${LANG_TRADCHINESE} "放置誘餌檔案"

Var PlaceDecoys     ; 1: the program places its decoys, 0: none
Var DecoysCheckBox

Function DecoysPage
  !insertmacro MUI_HEADER_TEXT "$(DecoysTitle)" "$(DecoysSubtitle)"
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 0 100% 70% "$(DecoysText)"
  Pop $0
  ${NSD_CreateCheckBox} 0 75% 100% 12u "$(DecoysBox)"
  Pop $DecoysCheckBox
  ${If} $PlaceDecoys = 1
    ${NSD_Check} $DecoysCheckBox
  ${EndIf}
  nsDialogs::Show
FunctionEnd

Function DecoysPageLeave
  ${NSD_GetState} $DecoysCheckBox $0
  ${If} $0 = ${BST_CHECKED}
    StrCpy $PlaceDecoys 1
  ${Else}
    StrCpy $PlaceDecoys 0
  ${EndIf}
FunctionEnd

Var StartAtEnd      ; 1: start the program once installed
Var EndedRunningCopy ; 1: a running copy was ended for this setup

; Ends every running copy of the program: asks it to take its exit
; button's way, and forces it only when it has not ended after
; EXIT_WAIT_MS. Sets $EndedRunningCopy when one ran.
!macro DEFINE_END_RUNNING_COPIES prefix
Function ${prefix}EndRunningCopies
  System::Call 'user32::RegisterWindowMessageW(w "${EXIT_REQUEST}") i .R1'
  ${For} $R9 1 8
    FindWindow $R0 "${WINDOW_CLASS}" "${WINDOW_CAPTION}"
    ${If} $R0 = 0
      ${Break}
    ${EndIf}
    StrCpy $EndedRunningCopy 1
    System::Call 'user32::GetWindowThreadProcessId(p R0, *i .R2)'
    ; SYNCHRONIZE | PROCESS_TERMINATE
    System::Call 'kernel32::OpenProcess(i 0x00100001, i 0, i R2) p .R3'
    System::Call 'user32::PostMessageW(p R0, i R1, p 0, p 0)'
    ${If} $R3 P<> 0
      System::Call 'kernel32::WaitForSingleObject(p R3, i ${EXIT_WAIT_MS}) i .R4'
      ${If} $R4 <> 0
        DetailPrint "${PRODUCT} did not end within ${EXIT_WAIT_MS} ms: ended by force"
        System::Call 'kernel32::TerminateProcess(p R3, i 1)'
        System::Call 'kernel32::WaitForSingleObject(p R3, i ${EXIT_WAIT_MS})'
      ${EndIf}
      System::Call 'kernel32::CloseHandle(p R3)'
    ${Else}
      Sleep 500
    ${EndIf}
  ${Next}
FunctionEnd
!macroend
!insertmacro DEFINE_END_RUNNING_COPIES ""
!insertmacro DEFINE_END_RUNNING_COPIES "un."

!macro REQUIRE_ADMIN
  UserInfo::GetAccountType
  Pop $R8
  ${If} $R8 != "admin"
    MessageBox MB_OK|MB_ICONSTOP "$(NeedsAdmin)" /SD IDOK
    SetErrorLevel 740 ; ERROR_ELEVATION_REQUIRED
    Quit
  ${EndIf}
!macroend

Function .onInit
  !insertmacro REQUIRE_ADMIN
  ; The package's install, found by its upgrade code: never both, never two
  ; services.
  System::Call 'msi::MsiEnumRelatedProductsW(w "${UPGRADE_CODE}", i 0, i 0, w .R1) i .R0'
  ${If} $R0 = 0
    MessageBox MB_OK|MB_ICONSTOP "$(InstalledByPackage)" /SD IDOK
    SetErrorLevel 1638 ; ERROR_PRODUCT_VERSION: another version of the product is installed
    Quit
  ${EndIf}
  SetShellVarContext all
  StrCpy $StartAtEnd 0
  StrCpy $EndedRunningCopy 0
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/RUN" $1
  ${IfNot} ${Errors}
    StrCpy $StartAtEnd 1
  ${EndIf}
  StrCpy $PlaceDecoys 1
  ClearErrors
  ${GetOptions} $0 "/NODECOYS" $1
  ${IfNot} ${Errors}
    StrCpy $PlaceDecoys 0
  ${EndIf}
FunctionEnd

; The /install-service answer when the folder is not admin-only.
!define SERVICE_UNSAFE_LOCATION 1

; The setup fails with the installed files as they were: the guard service
; it stopped runs the installed program again, started by the new program
; in the setup's temporary folder. $R0: the name of the file in $INSTDIR.
Function CannotReplace
  ExecWait '"$PLUGINSDIR\${EXE_NAME}" /start-service' $R1
  ${If} $R1 = 0
    DetailPrint "$INSTDIR\$R0 was not replaced; the guard service runs again, if there is one"
  ${Else}
    DetailPrint "$INSTDIR\$R0 was not replaced; the guard service did not start again (error $R1)"
  ${EndIf}
  MessageBox MB_OK|MB_ICONSTOP "$(CannotReplace)" /SD IDOK
  SetErrorLevel 2
  Abort
FunctionEnd

; A file held open cannot be written: a running program's image (a copy
; that could not be ended) or the message file a viewer of the log has
; loaded. Windows still lets it be renamed where its holder shares delete,
; as a running image does: the held file goes aside as <name>.old (an
; older one removed first), the new one is written under its name, and the
; old one is deleted once it is let go, or at the next start of Windows.
; Where it cannot be renamed, or the new one not written after all (the old
; one then comes back), the setup fails. $R0: the name of the file in
; $INSTDIR, just found unwritable.
Function MoveHeldFileAside
  Delete "$INSTDIR\$R0.old"
  ClearErrors
  Rename "$INSTDIR\$R0" "$INSTDIR\$R0.old"
  ${If} ${Errors}
    DetailPrint "$INSTDIR\$R0 is held open and cannot be renamed"
    Call CannotReplace
  ${EndIf}
  DetailPrint "$INSTDIR\$R0 is held open: moved aside as $R0.old"
FunctionEnd

; After the new file's second write, with the error flag of it.
Function FinishHeldFile
  ${If} ${Errors}
    Delete "$INSTDIR\$R0"
    Rename "$INSTDIR\$R0.old" "$INSTDIR\$R0"
    DetailPrint "$INSTDIR\$R0 could not be written: the old one is back"
    Call CannotReplace
  ${EndIf}
  Delete /REBOOTOK "$INSTDIR\$R0.old"
FunctionEnd

; Writes SOURCE as $INSTDIR\NAME, moving a held one aside. "try": a file
; that cannot be written sets the error flag instead of stopping the setup.
!macro INSTALL_FILE NAME SOURCE
  StrCpy $R0 "${NAME}"
  SetOverwrite try
  ClearErrors
  File "/oname=${NAME}" "${SOURCE}"
  ${If} ${Errors}
    Call MoveHeldFileAside
    ClearErrors
    File "/oname=${NAME}" "${SOURCE}"
    Call FinishHeldFile
  ${EndIf}
  SetOverwrite on
!macroend

Section "-Install"
  ; The running service holds the program's file. The installed file may be
  ; an older program that knows no service argument, so the new program,
  ; unpacked into the setup's own temporary folder, stops it: it waits
  ; (bounded) until the service's process has ended, which sc.exe does not.
  ; No service, or one that does not run, is nothing to stop. The copy
  ; stays until the files are replaced: where they cannot be, it starts
  ; the service again.
  InitPluginsDir
  File "/oname=$PLUGINSDIR\${EXE_NAME}" "${EXE}"
  ExecWait '"$PLUGINSDIR\${EXE_NAME}" /stop-service' $R0
  ${If} $R0 <> 0
    DetailPrint "The guard service did not stop (error $R0)"
  ${EndIf}
  Call EndRunningCopies
  ; The window search sees this session's copies only: those of other
  ; users' sessions the new program ends by force, by the installed file's
  ; path.
  ${If} ${FileExists} "$INSTDIR\${EXE_NAME}"
    ExecWait '"$PLUGINSDIR\${EXE_NAME}" /end-copies "$INSTDIR\${EXE_NAME}"' $R0
    ${If} $R0 <> 0
      DetailPrint "Copies of ${PRODUCT} in other sessions did not all end (error $R0)"
    ${EndIf}
  ${EndIf}
  ; A program that has just ended may hold its file for a moment.
  ${For} $R0 1 20
    ${IfNot} ${FileExists} "$INSTDIR\${EXE_NAME}"
      ${Break}
    ${EndIf}
    ClearErrors
    FileOpen $R1 "$INSTDIR\${EXE_NAME}" a
    ${IfNot} ${Errors}
      FileClose $R1
      ${Break}
    ${EndIf}
    Sleep 100
  ${Next}
  SetOutPath "$INSTDIR"
  !insertmacro INSTALL_FILE "${EXE_NAME}" "${EXE}"
  ; Event Viewer may hold the message file open.
  !insertmacro INSTALL_FILE "${MESSAGE_FILE_NAME}" "${MESSAGE_FILE}"
  Delete "$PLUGINSDIR\${EXE_NAME}"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  ; Installed into another folder than the last time: the old one goes.
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
  ${AndIf} $0 != $INSTDIR
    Delete "$0\${EXE_NAME}"
    Delete /REBOOTOK "$0\${MESSAGE_FILE_NAME}"
    Delete "$0\${UNINSTALLER}"
    RMDir "$0"
  ${EndIf}

  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${EXE_NAME}"

  ; The source of the program's records in the Application log.
  WriteRegExpandStr HKLM "${EVENT_SOURCE_KEY}" "EventMessageFile" "$INSTDIR\${MESSAGE_FILE_NAME}"
  WriteRegDWORD HKLM "${EVENT_SOURCE_KEY}" "TypesSupported" 7

  ; The entry in "Programs and Features".
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE_NAME},0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S _?=$INSTDIR'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0

  ; Last, with the Event Log source in place: the installed program
  ; registers the guard service for its own file (or re-points the one
  ; there) and starts it. In a folder that users may change it registers
  ; none: the setup says so and succeeds, as the window program still runs.
  ; A failure fails the setup, with everything in place for the uninstaller.
  ExecWait '"$INSTDIR\${EXE_NAME}" /install-service' $R0
  ${If} $R0 = ${SERVICE_UNSAFE_LOCATION}
    DetailPrint "$(ServiceUnsafe)"
    MessageBox MB_OK|MB_ICONEXCLAMATION "$(ServiceUnsafe)" /SD IDOK
  ${ElseIf} $R0 <> 0
    MessageBox MB_OK|MB_ICONSTOP "$(ServiceFailed)" /SD IDOK
    SetErrorLevel 2
    Abort
  ${EndIf}

  ; The decoys, with the service running: their placing raises no alarm,
  ; and their removal pauses it.
  ${If} $PlaceDecoys = 1
    ExecWait '"$INSTDIR\${EXE_NAME}" /place-decoys' $R0
  ${Else}
    ExecWait '"$INSTDIR\${EXE_NAME}" /remove-decoys' $R0
  ${EndIf}
  ${If} $R0 <> 0
    DetailPrint "Decoy files: $R0 left as they were"
  ${EndIf}
SectionEnd

Function StartProgram
  SetOutPath "$INSTDIR"
  Exec '"$INSTDIR\${EXE_NAME}"'
FunctionEnd

; A silent install starts the program when asked to, and after an upgrade
; that ended a running copy; otherwise the finish page asks.
Function .onInstSuccess
  ${If} ${Silent}
    ${If} $StartAtEnd = 1
    ${OrIf} $EndedRunningCopy = 1
      Call StartProgram
    ${EndIf}
  ${EndIf}
FunctionEnd

; --- Uninstall

Section "!un.$(ProgramSection)" SecProgram
  SectionIn RO
  Call un.EndRunningCopies
  ; The program of this uninstaller's own setup stops the guard service
  ; (bounded) and removes it; no service is nothing to remove.
  ${If} ${FileExists} "$INSTDIR\${EXE_NAME}"
    ; Copies in other users' sessions, whose windows the search above does
    ; not see, the program ends by force.
    ExecWait '"$INSTDIR\${EXE_NAME}" /end-copies' $R0
    ${If} $R0 <> 0
      DetailPrint "Copies of ${PRODUCT} in other sessions did not all end (error $R0)"
    ${EndIf}
    ; The program's own decoys first, with the service paused while they
    ; go; those whose content changed stay.
    ExecWait '"$INSTDIR\${EXE_NAME}" /remove-decoys' $R0
    ExecWait '"$INSTDIR\${EXE_NAME}" /remove-service' $R0
    ${If} $R0 <> 0
      MessageBox MB_OK|MB_ICONSTOP "$(ServiceNotRemoved)" /SD IDOK
      SetErrorLevel 2
      Abort
    ${EndIf}
  ${EndIf}
  ; A program that has just ended may hold its file for a moment.
  ${For} $R0 1 20
    Delete "$INSTDIR\${EXE_NAME}"
    ${IfNotThen} ${FileExists} "$INSTDIR\${EXE_NAME}" ${|} ${Break} ${|}
    Sleep 100
  ${Next}
  ${If} ${FileExists} "$INSTDIR\${EXE_NAME}"
    MessageBox MB_OK|MB_ICONSTOP "$(CannotRemove)" /SD IDOK
    SetErrorLevel 2
    Abort
  ${EndIf}
  ; Held open by Event Viewer, it goes at the next start of Windows; so do
  ; the files an upgrade moved aside while they were held.
  Delete /REBOOTOK "$INSTDIR\${MESSAGE_FILE_NAME}"
  Delete /REBOOTOK "$INSTDIR\${EXE_NAME}.old"
  Delete /REBOOTOK "$INSTDIR\${MESSAGE_FILE_NAME}.old"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  DeleteRegValue HKLM "${RUN_KEY}" "${PRODUCT}"
  ; Quiet when there is no such task.
  nsExec::Exec '"$SYSDIR\schtasks.exe" /Delete /TN "${TASK_NAME}" /F'
  Pop $0
  DeleteRegKey HKLM "${EVENT_SOURCE_KEY}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd

Section /o "un.$(SettingsSection)" SecSettings
  DeleteRegKey HKLM "${SETTINGS_KEY}"
SectionEnd

Function un.onInit
  ${GetParameters} $0
  ; The copy that removes the uninstaller once it has ended (see below).
  ClearErrors
  ${GetOptions} $0 "/REMOVEUNINSTALLER" $1
  ${IfNot} ${Errors}
    ${For} $R0 1 100
      ClearErrors
      Delete "$INSTDIR\${UNINSTALLER}"
      ${IfNotThen} ${Errors} ${|} ${Break} ${|}
      Sleep 100
    ${Next}
    RMDir "$INSTDIR"
    Delete /REBOOTOK "$EXEPATH"
    Quit
  ${EndIf}

  !insertmacro REQUIRE_ADMIN
  SetShellVarContext all
  ClearErrors
  ${GetOptions} $0 "/REMOVESETTINGS" $1
  ${IfNot} ${Errors}
    SectionSetFlags ${SecSettings} ${SF_SELECTED}
  ${EndIf}
FunctionEnd

; Run in place (_?=), the uninstaller cannot delete its own file: a copy of
; it in the temp folder does that once this process has ended, and is
; itself deleted at the next start of Windows, as a copied uninstaller is.
Function un.onUninstSuccess
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  ${If} ${FileExists} "$INSTDIR\${UNINSTALLER}"
    GetTempFileName $0
    Delete $0
    StrCpy $0 "$0.exe"
    CopyFiles /SILENT "$EXEPATH" "$0"
    Exec '"$0" /REMOVEUNINSTALLER _?=$INSTDIR'
  ${EndIf}
FunctionEnd

!insertmacro MUI_UNFUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecSettings} "$(SettingsDescription)"
!insertmacro MUI_UNFUNCTION_DESCRIPTION_END
