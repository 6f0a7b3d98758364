Attribute VB_Name = "VeskData"
' VeskData for VBA in 32-bit and 64-bit Office, and VB6: the functions on
' the default file and on handles, the ColorEntry record, result codes and
' causes, and helpers for loading the DLL, opening any file name, colour
' names as text and messages.
'
' Where the DLL must be: Windows looks for "VeskData.dll" in the folder of
' the program (EXCEL.EXE, WINWORD.EXE: Office's own folder, not the
' document's), then the system folders, the current folder and the folders
' on PATH. Call VeskLoad with the DLL's full path once, before any other
' function: a DLL already loaded is found by its name, wherever it came from.
' Or write the full path into every Lib "...". 64-bit Office loads only
' dist\win64\VeskData.dll, 32-bit Office and VB6 only dist\win32\VeskData.dll.
'
' Arrays are passed by their first element, sized from VeskCount:
'   ReDim values(0 To colors) As Long: VeskDataGet 2026, 11, values(0)
'   ReDim entries(0 To colors) As ColorEntry: VeskColorGet tag, entries(0)
' Every month held, in order:
'   year = 0: month = 0
'   Do While VeskDataNext(year, month) = VESK_OK: ...: Loop
' Several files at once: each VeskFile function takes a handle (LongPtr, a
' Long in VB6) that VeskFileOpen or VeskFileOpenPath writes and VeskFileClose
' ends; arrays go with their length:
'   Dim sales As LongPtr
'   VeskCheck VeskFileOpenPath(path, 0, sales), path
'   VeskFileDataGet sales, 2026, 11, values(0), colors
'   VeskFileClose sales, 0
Option Explicit

' One colour: 300 bytes, as the library's ColorEntry.
Public Type ColorEntry
    word0 As Long                   ' kept in 16 bits
    word1 As Long
    byte0 As Long                   ' kept in 8 bits
    byte1 As Long
    byte2 As Long
    byte3 As Long
    long0 As Long
    long1 As Long
    long2 As Long
    long3 As Long
    name(0 To 259) As Byte          ' zero-terminated bytes, at most 255: VeskGetName, VeskSetName
End Type

' Result codes.
Public Const VESK_OK As Long = 0
Public Const VESK_END As Long = 1
Public Const VESK_E_NOT_OPEN As Long = -1
Public Const VESK_E_NO_COLOR_TABLE As Long = -2
Public Const VESK_E_READ_ONLY As Long = -3
Public Const VESK_E_ALREADY_OPEN As Long = -4
Public Const VESK_E_FILE As Long = -5
Public Const VESK_E_READ As Long = -6
Public Const VESK_E_NO_VALUES As Long = -7
Public Const VESK_E_MONTH As Long = -8
Public Const VESK_E_ARGUMENT As Long = -9
Public Const VESK_E_NO_ROOM As Long = -10

' Causes, as VeskLastError answers them.
Public Const VESK_CAUSE_NONE As Long = 0
Public Const VESK_CAUSE_NOT_OPEN As Long = 1
Public Const VESK_CAUSE_NO_COLOR_TABLE As Long = 2
Public Const VESK_CAUSE_OPENED_READ_ONLY As Long = 3
Public Const VESK_CAUSE_ALREADY_OPEN As Long = 4
Public Const VESK_CAUSE_NO_VALUES As Long = 5
Public Const VESK_CAUSE_BAD_MONTH As Long = 6
Public Const VESK_CAUSE_BAD_ARGUMENT As Long = 7
Public Const VESK_CAUSE_NO_ROOM As Long = 8
Public Const VESK_CAUSE_MISSING As Long = 9
Public Const VESK_CAUSE_EMPTY As Long = 10
Public Const VESK_CAUSE_NOT_REGULAR_FILE As Long = 11
Public Const VESK_CAUSE_NO_PERMISSION As Long = 12
Public Const VESK_CAUSE_READ_ONLY_FILE As Long = 13
Public Const VESK_CAUSE_IN_USE As Long = 14
Public Const VESK_CAUSE_TOO_LARGE As Long = 15
Public Const VESK_CAUSE_NAME_TOO_LONG As Long = 16
Public Const VESK_CAUSE_MALFORMED As Long = 17
Public Const VESK_CAUSE_READ_FAILED As Long = 18
Public Const VESK_CAUSE_CANNOT_OPEN As Long = 19
Public Const VESK_CAUSE_WRITE_FAILED As Long = 20
Public Const VESK_CAUSE_DISK_FULL As Long = 21
Public Const VESK_CAUSE_BACKUP_FAILED As Long = 22
Public Const VESK_CAUSE_REPLACED_SINCE_OPEN As Long = 23
Public Const VESK_CAUSE_REPLACE_FAILED As Long = 24
Public Const VESK_CAUSE_NOT_DURABLE As Long = 25
Public Const VESK_CAUSE_OUT_OF_MEMORY As Long = 26
Public Const VESK_CAUSE_HELD_OPEN As Long = 27
Public Const VESK_CAUSE_SAVE_UNDER_WAY As Long = 28
Public Const VESK_CAUSE_INTERRUPTED_SAVE As Long = 29

' Code pages of colour names: CP1252, as Windows hosts and the vesk tool
' write them, or UTF-8. VeskGetName and VeskSetName take any Windows code
' page number besides.
Public Const VESK_NAMES_CP1252 As Long = 1252
Public Const VESK_NAMES_UTF8 As Long = 65001

Private Const MB_ERR_INVALID_CHARS As Long = &H8
Private Const WC_ERR_INVALID_CHARS As Long = &H80
Private Const WC_NO_BEST_FIT_CHARS As Long = &H400

#If VBA7 Then
Private Declare PtrSafe Function LoadLibraryW Lib "kernel32" (ByVal fileName As LongPtr) As LongPtr
Private Declare PtrSafe Function MultiByteToWideChar Lib "kernel32" (ByVal codePage As Long, ByVal flags As Long, _
    ByVal bytes As LongPtr, ByVal byteCount As Long, ByVal chars As LongPtr, ByVal charCount As Long) As Long
Private Declare PtrSafe Function WideCharToMultiByte Lib "kernel32" (ByVal codePage As Long, ByVal flags As Long, _
    ByVal chars As LongPtr, ByVal charCount As Long, ByVal bytes As LongPtr, ByVal byteCount As Long, _
    ByVal defaultChar As LongPtr, ByVal usedDefaultChar As LongPtr) As Long

Public Declare PtrSafe Function VeskOpen Lib "VeskData.dll" (ByVal path As String, ByVal mode As Long) As Long
Public Declare PtrSafe Function VeskOpenW Lib "VeskData.dll" (ByVal path As LongPtr, ByVal mode As Long) As Long
Public Declare PtrSafe Function VeskClose Lib "VeskData.dll" (ByVal mode As Long) As Long
Public Declare PtrSafe Function VeskVersion Lib "VeskData.dll" (ByRef version As Long) As Long
Public Declare PtrSafe Function VeskCount Lib "VeskData.dll" (ByRef records As Long, ByRef colors As Long) As Long
Public Declare PtrSafe Function VeskLimit Lib "VeskData.dll" (ByRef firstYear As Long, ByRef firstMonth As Long, _
    ByRef lastYear As Long, ByRef lastMonth As Long) As Long
Public Declare PtrSafe Function VeskColorGet Lib "VeskData.dll" (ByRef tableTag As Long, ByRef entries As ColorEntry) As Long
Public Declare PtrSafe Function VeskColorSet Lib "VeskData.dll" (ByVal tableTag As Long, ByVal count As Long, _
    ByRef entries As ColorEntry) As Long
Public Declare PtrSafe Function VeskDataGet Lib "VeskData.dll" (ByVal year As Long, ByVal month As Long, _
    ByRef values As Long) As Long
Public Declare PtrSafe Function VeskDataSet Lib "VeskData.dll" (ByVal year As Long, ByVal month As Long, _
    ByRef values As Long) As Long
Public Declare PtrSafe Function VeskDataDelete Lib "VeskData.dll" (ByVal year As Long, ByVal month As Long) As Long
Public Declare PtrSafe Function VeskLastError Lib "VeskData.dll" (ByVal message As String, ByVal size As Long) As Long
Public Declare PtrSafe Function VeskDataNext Lib "VeskData.dll" (ByRef year As Long, ByRef month As Long) As Long

Public Declare PtrSafe Function VeskFileOpen Lib "VeskData.dll" (ByVal path As String, ByVal mode As Long, _
    ByRef file As LongPtr) As Long
Public Declare PtrSafe Function VeskFileOpenW Lib "VeskData.dll" (ByVal path As LongPtr, ByVal mode As Long, _
    ByRef file As LongPtr) As Long
Public Declare PtrSafe Function VeskFileClose Lib "VeskData.dll" (ByVal file As LongPtr, ByVal mode As Long) As Long
Public Declare PtrSafe Function VeskFileVersion Lib "VeskData.dll" (ByVal file As LongPtr, ByRef version As Long) As Long
Public Declare PtrSafe Function VeskFileCount Lib "VeskData.dll" (ByVal file As LongPtr, ByRef records As Long, _
    ByRef colors As Long) As Long
Public Declare PtrSafe Function VeskFileLimit Lib "VeskData.dll" (ByVal file As LongPtr, ByRef firstYear As Long, _
    ByRef firstMonth As Long, ByRef lastYear As Long, ByRef lastMonth As Long) As Long
Public Declare PtrSafe Function VeskFileColorGet Lib "VeskData.dll" (ByVal file As LongPtr, ByRef tableTag As Long, _
    ByRef entries As ColorEntry, ByVal capacity As Long) As Long
Public Declare PtrSafe Function VeskFileColorSet Lib "VeskData.dll" (ByVal file As LongPtr, ByVal tableTag As Long, _
    ByVal count As Long, ByRef entries As ColorEntry) As Long
Public Declare PtrSafe Function VeskFileDataGet Lib "VeskData.dll" (ByVal file As LongPtr, ByVal year As Long, _
    ByVal month As Long, ByRef values As Long, ByVal capacity As Long) As Long
Public Declare PtrSafe Function VeskFileDataSet Lib "VeskData.dll" (ByVal file As LongPtr, ByVal year As Long, _
    ByVal month As Long, ByRef values As Long, ByVal count As Long) As Long
Public Declare PtrSafe Function VeskFileDataDelete Lib "VeskData.dll" (ByVal file As LongPtr, ByVal year As Long, _
    ByVal month As Long) As Long
Public Declare PtrSafe Function VeskFileDataNext Lib "VeskData.dll" (ByVal file As LongPtr, ByRef year As Long, _
    ByRef month As Long) As Long
#Else
Private Declare Function LoadLibraryW Lib "kernel32" (ByVal fileName As Long) As Long
Private Declare Function MultiByteToWideChar Lib "kernel32" (ByVal codePage As Long, ByVal flags As Long, _
    ByVal bytes As Long, ByVal byteCount As Long, ByVal chars As Long, ByVal charCount As Long) As Long
Private Declare Function WideCharToMultiByte Lib "kernel32" (ByVal codePage As Long, ByVal flags As Long, _
    ByVal chars As Long, ByVal charCount As Long, ByVal bytes As Long, ByVal byteCount As Long, _
    ByVal defaultChar As Long, ByVal usedDefaultChar As Long) As Long

Public Declare Function VeskOpen Lib "VeskData.dll" (ByVal path As String, ByVal mode As Long) As Long
Public Declare Function VeskOpenW Lib "VeskData.dll" (ByVal path As Long, ByVal mode As Long) As Long
Public Declare Function VeskClose Lib "VeskData.dll" (ByVal mode As Long) As Long
Public Declare Function VeskVersion Lib "VeskData.dll" (ByRef version As Long) As Long
Public Declare Function VeskCount Lib "VeskData.dll" (ByRef records As Long, ByRef colors As Long) As Long
Public Declare Function VeskLimit Lib "VeskData.dll" (ByRef firstYear As Long, ByRef firstMonth As Long, _
    ByRef lastYear As Long, ByRef lastMonth As Long) As Long
Public Declare Function VeskColorGet Lib "VeskData.dll" (ByRef tableTag As Long, ByRef entries As ColorEntry) As Long
Public Declare Function VeskColorSet Lib "VeskData.dll" (ByVal tableTag As Long, ByVal count As Long, _
    ByRef entries As ColorEntry) As Long
Public Declare Function VeskDataGet Lib "VeskData.dll" (ByVal year As Long, ByVal month As Long, _
    ByRef values As Long) As Long
Public Declare Function VeskDataSet Lib "VeskData.dll" (ByVal year As Long, ByVal month As Long, _
    ByRef values As Long) As Long
Public Declare Function VeskDataDelete Lib "VeskData.dll" (ByVal year As Long, ByVal month As Long) As Long
Public Declare Function VeskLastError Lib "VeskData.dll" (ByVal message As String, ByVal size As Long) As Long
Public Declare Function VeskDataNext Lib "VeskData.dll" (ByRef year As Long, ByRef month As Long) As Long

Public Declare Function VeskFileOpen Lib "VeskData.dll" (ByVal path As String, ByVal mode As Long, _
    ByRef file As Long) As Long
Public Declare Function VeskFileOpenW Lib "VeskData.dll" (ByVal path As Long, ByVal mode As Long, _
    ByRef file As Long) As Long
Public Declare Function VeskFileClose Lib "VeskData.dll" (ByVal file As Long, ByVal mode As Long) As Long
Public Declare Function VeskFileVersion Lib "VeskData.dll" (ByVal file As Long, ByRef version As Long) As Long
Public Declare Function VeskFileCount Lib "VeskData.dll" (ByVal file As Long, ByRef records As Long, _
    ByRef colors As Long) As Long
Public Declare Function VeskFileLimit Lib "VeskData.dll" (ByVal file As Long, ByRef firstYear As Long, _
    ByRef firstMonth As Long, ByRef lastYear As Long, ByRef lastMonth As Long) As Long
Public Declare Function VeskFileColorGet Lib "VeskData.dll" (ByVal file As Long, ByRef tableTag As Long, _
    ByRef entries As ColorEntry, ByVal capacity As Long) As Long
Public Declare Function VeskFileColorSet Lib "VeskData.dll" (ByVal file As Long, ByVal tableTag As Long, _
    ByVal count As Long, ByRef entries As ColorEntry) As Long
Public Declare Function VeskFileDataGet Lib "VeskData.dll" (ByVal file As Long, ByVal year As Long, _
    ByVal month As Long, ByRef values As Long, ByVal capacity As Long) As Long
Public Declare Function VeskFileDataSet Lib "VeskData.dll" (ByVal file As Long, ByVal year As Long, _
    ByVal month As Long, ByRef values As Long, ByVal count As Long) As Long
Public Declare Function VeskFileDataDelete Lib "VeskData.dll" (ByVal file As Long, ByVal year As Long, _
    ByVal month As Long) As Long
Public Declare Function VeskFileDataNext Lib "VeskData.dll" (ByVal file As Long, ByRef year As Long, _
    ByRef month As Long) As Long
#End If

' Loads VeskData.dll from its full path, for example
'   VeskLoad ThisWorkbook.Path & "\VeskData.dll"
' False when Windows cannot load it: missing, or of the other bitness.
Public Function VeskLoad(ByVal dllPath As String) As Boolean
    VeskLoad = (LoadLibraryW(StrPtr(dllPath)) <> 0)
End Function

' Opens a data file by any name Windows can hold, also one outside the ANSI
' code page (VeskOpen takes only names the ANSI code page can write).
Public Function VeskOpenPath(ByVal path As String, ByVal mode As Long) As Long
    VeskOpenPath = VeskOpenW(StrPtr(path), mode)
End Function

' VeskOpenPath's twin for handles: opens a data file by any name under a new
' handle, written to file (also after VESK_E_FILE and VESK_E_READ, when it
' must still be closed with VeskFileClose).
#If VBA7 Then
Public Function VeskFileOpenPath(ByVal path As String, ByVal mode As Long, ByRef file As LongPtr) As Long
#Else
Public Function VeskFileOpenPath(ByVal path As String, ByVal mode As Long, ByRef file As Long) As Long
#End If
    VeskFileOpenPath = VeskFileOpenW(StrPtr(path), mode, file)
End Function

' Why the last call that did not answer VESK_OK failed, as a sentence.
Public Function VeskErrorText() As String
    Dim buffer As String
    buffer = String$(512, vbNullChar)
    VeskLastError buffer, 512
    VeskErrorText = Left$(buffer, InStr(buffer, vbNullChar) - 1)
End Function

' Raises a VBA error that tells why, when result is not VESK_OK:
'   VeskCheck VeskOpenPath(file, 1), file
' Err.Number is vbObjectError + 512 + the cause.
Public Sub VeskCheck(ByVal result As Long, ByVal what As String)
    Dim cause As Long
    Dim buffer As String
    If result = VESK_OK Then Exit Sub
    buffer = String$(512, vbNullChar)
    cause = VeskLastError(buffer, 512)
    Err.Raise vbObjectError + 512 + cause, "VeskData", _
        what & ": " & Left$(buffer, InStr(buffer, vbNullChar) - 1) & " (result " & result & ")"
End Sub

' Writes text into a colour's name in codePage (VESK_NAMES_CP1252 unless
' given), cut to 255 bytes (in UTF-8 at a character's start), zero-terminated,
' the rest of the field zeros. Raises a VBA error, changing nothing, for a
' character the code page cannot write:
'   VeskSetName entries(0), "Gr" & ChrW(252) & "n"
'   VeskSetName entries(1), ChrW(1046), VESK_NAMES_UTF8
Public Sub VeskSetName(ByRef entry As ColorEntry, ByVal text As String, _
                       Optional ByVal codePage As Long = VESK_NAMES_CP1252)
    Dim bytes() As Byte
    Dim n As Long, i As Long, flags As Long, usedDefault As Long
    If InStr(text, vbNullChar) > 0 Then
        Err.Raise vbObjectError + 512 + VESK_CAUSE_BAD_ARGUMENT, "VeskData", _
            "colour name: a name cannot hold the character U+0000"
    End If
    If Len(text) > 0 Then
        If codePage = VESK_NAMES_UTF8 Then flags = WC_ERR_INVALID_CHARS Else flags = WC_NO_BEST_FIT_CHARS
        n = WideCharToMultiByte(codePage, flags, StrPtr(text), Len(text), 0, 0, 0, 0)
        If n > 0 Then
            ReDim bytes(0 To n - 1)
            If codePage = VESK_NAMES_UTF8 Then
                n = WideCharToMultiByte(codePage, flags, StrPtr(text), Len(text), VarPtr(bytes(0)), n, 0, 0)
            Else
                n = WideCharToMultiByte(codePage, flags, StrPtr(text), Len(text), VarPtr(bytes(0)), n, 0, _
                                        VarPtr(usedDefault))
            End If
        End If
        If n = 0 Or usedDefault <> 0 Then
            Err.Raise vbObjectError + 512 + VESK_CAUSE_BAD_ARGUMENT, "VeskData", "colour name """ & text & _
                """: a character cannot be written in code page " & codePage & "; VESK_NAMES_UTF8 writes every one"
        End If
        If n > 255 Then
            n = 255
            If codePage = VESK_NAMES_UTF8 Then
                Do While n > 0 And (bytes(n) And &HC0) = &H80
                    n = n - 1
                Loop
            End If
        End If
    End If
    For i = 0 To 259
        entry.name(i) = 0
    Next i
    For i = 0 To n - 1
        entry.name(i) = bytes(i)
    Next i
End Sub

' A colour's name as a String: its bytes up to the first zero, read in
' codePage: VESK_NAMES_CP1252 unless given (every byte is a character), or
' VESK_NAMES_UTF8 where the bytes are well-formed UTF-8 (else CP1252).
Public Function VeskGetName(ByRef entry As ColorEntry, _
                            Optional ByVal codePage As Long = VESK_NAMES_CP1252) As String
    Dim text As String
    Dim n As Long, chars As Long
    Do While n < 260
        If entry.name(n) = 0 Then Exit Do
        n = n + 1
    Loop
    If n = 0 Then
        VeskGetName = ""
        Exit Function
    End If
    If codePage = VESK_NAMES_UTF8 Then
        If MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, VarPtr(entry.name(0)), n, 0, 0) = 0 Then
            codePage = VESK_NAMES_CP1252
        End If
    End If
    chars = MultiByteToWideChar(codePage, 0, VarPtr(entry.name(0)), n, 0, 0)
    text = String$(chars, vbNullChar)
    MultiByteToWideChar codePage, 0, VarPtr(entry.name(0)), n, StrPtr(text), chars
    VeskGetName = text
End Function
