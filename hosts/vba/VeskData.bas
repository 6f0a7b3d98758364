Attribute VB_Name = "VeskData"
' VeskData for VBA in 32-bit and 64-bit Office, and VB6: the twelve
' functions, the ColorEntry record, result codes and causes, and helpers
' for loading the DLL, opening any file name, colour names and messages.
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
    name(0 To 259) As Byte          ' zero-terminated ANSI text, at most 255 bytes
End Type

' Result codes.
Public Const VESK_OK As Long = 0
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

#If VBA7 Then
Private Declare PtrSafe Function LoadLibraryW Lib "kernel32" (ByVal fileName As LongPtr) As LongPtr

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
#Else
Private Declare Function LoadLibraryW Lib "kernel32" (ByVal fileName As Long) As Long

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

' Writes text into a colour's name: ANSI in the system's code page, cut to
' 255 bytes, zero-terminated, the rest of the field zeros.
Public Sub VeskSetName(ByRef entry As ColorEntry, ByVal text As String)
    Dim bytes() As Byte
    Dim n As Long, i As Long
    bytes = StrConv(text, vbFromUnicode)
    n = UBound(bytes) - LBound(bytes) + 1
    If n > 255 Then n = 255
    For i = 0 To 259
        entry.name(i) = 0
    Next i
    For i = 0 To n - 1
        entry.name(i) = bytes(LBound(bytes) + i)
    Next i
End Sub

' A colour's name as a String: its bytes up to the first zero, read as ANSI.
Public Function VeskGetName(ByRef entry As ColorEntry) As String
    Dim bytes() As Byte
    Dim n As Long, i As Long
    Do While n < 260
        If entry.name(n) = 0 Then Exit Do
        n = n + 1
    Loop
    If n = 0 Then
        VeskGetName = ""
        Exit Function
    End If
    ReDim bytes(0 To n - 1)
    For i = 0 To n - 1
        bytes(i) = entry.name(i)
    Next i
    VeskGetName = StrConv(bytes, vbUnicode)
End Function
