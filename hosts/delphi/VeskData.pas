unit VeskData;

{ VeskData for Delphi and Free Pascal: the functions on the default file
  and on handles, the colour record, result codes and causes, and helpers
  for opening any file name, colour names as text and messages.

  On Windows the program finds VeskData.dll of its own bitness
  (dist\win32 or dist\win64) in its own folder, the system folders, the
  current folder or PATH; on Linux it links with libVeskData.so.
  Arrays are passed by a pointer to their first element, sized from
  VeskCount: VeskDataGet(2026, 11, @values[0]). Every month held, in order:
    year := 0; month := 0;
    while VeskDataNext(year, month) = VESK_OK do ...
  Several files at once: each VeskFile function takes a handle (PVeskFile)
  that VeskFileOpen or VeskFileOpenFile writes and VeskFileClose ends;
  arrays go with their length:
    VeskFileOpenFile(path, 0, sales);
    VeskFileDataGet(sales, 2026, 11, @values[0], Length(values));
    VeskFileClose(sales, 0);

  Text is UnicodeString throughout, in Unicode Delphi, in older Delphi (as
  WideString) and in Free Pascal (the unit compiles in DELPHIUNICODE mode):
  no name passes through the ANSI code page on the way. }

{$IFDEF FPC}{$MODE DELPHIUNICODE}{$ENDIF}

interface

uses
  SysUtils;

const
{$IFDEF MSWINDOWS}
  VeskDataLibrary = 'VeskData.dll';
{$ELSE}
  VeskDataLibrary = 'VeskData';
{$ENDIF}

  { Result codes. }
  VESK_OK = 0;
  VESK_END = 1;
  VESK_E_NOT_OPEN = -1;
  VESK_E_NO_COLOR_TABLE = -2;
  VESK_E_READ_ONLY = -3;
  VESK_E_ALREADY_OPEN = -4;
  VESK_E_FILE = -5;
  VESK_E_READ = -6;
  VESK_E_NO_VALUES = -7;
  VESK_E_MONTH = -8;
  VESK_E_ARGUMENT = -9;
  VESK_E_NO_ROOM = -10;

  { Causes, as VeskLastError answers them. }
  VESK_CAUSE_NONE = 0;
  VESK_CAUSE_NOT_OPEN = 1;
  VESK_CAUSE_NO_COLOR_TABLE = 2;
  VESK_CAUSE_OPENED_READ_ONLY = 3;
  VESK_CAUSE_ALREADY_OPEN = 4;
  VESK_CAUSE_NO_VALUES = 5;
  VESK_CAUSE_BAD_MONTH = 6;
  VESK_CAUSE_BAD_ARGUMENT = 7;
  VESK_CAUSE_NO_ROOM = 8;
  VESK_CAUSE_MISSING = 9;
  VESK_CAUSE_EMPTY = 10;
  VESK_CAUSE_NOT_REGULAR_FILE = 11;
  VESK_CAUSE_NO_PERMISSION = 12;
  VESK_CAUSE_READ_ONLY_FILE = 13;
  VESK_CAUSE_IN_USE = 14;
  VESK_CAUSE_TOO_LARGE = 15;
  VESK_CAUSE_NAME_TOO_LONG = 16;
  VESK_CAUSE_MALFORMED = 17;
  VESK_CAUSE_READ_FAILED = 18;
  VESK_CAUSE_CANNOT_OPEN = 19;
  VESK_CAUSE_WRITE_FAILED = 20;
  VESK_CAUSE_DISK_FULL = 21;
  VESK_CAUSE_BACKUP_FAILED = 22;
  VESK_CAUSE_REPLACED_SINCE_OPEN = 23;
  VESK_CAUSE_REPLACE_FAILED = 24;
  VESK_CAUSE_NOT_DURABLE = 25;
  VESK_CAUSE_OUT_OF_MEMORY = 26;
  VESK_CAUSE_HELD_OPEN = 27;
  VESK_CAUSE_SAVE_UNDER_WAY = 28;
  VESK_CAUSE_INTERRUPTED_SAVE = 29;

  { Code pages of colour names, for VeskGetName and VeskSetName: CP1252, as
    Windows hosts and the vesk tool write them, or UTF-8. }
  VESK_NAMES_CP1252 = 1252;
  VESK_NAMES_UTF8 = 65001;

type
{$IFNDEF UNICODE}
  UnicodeString = WideString;   { Delphi before 2009 }
{$ENDIF}

  { One colour: 300 bytes, as the library's ColorEntry. }
  TColorEntry = packed record
    word0, word1: Integer;                 { kept in 16 bits }
    byte0, byte1, byte2, byte3: Integer;   { kept in 8 bits }
    long0, long1, long2, long3: Integer;
    name: array[0..259] of AnsiChar;       { zero-terminated bytes, at most 255 }
  end;
  PColorEntry = ^TColorEntry;

  { An open data file, as VeskFileOpen names it: an opaque handle. }
  PVeskFile = type Pointer;

  { A colour name the code page cannot write, or a code page the unit does not know. }
  EVeskName = class(Exception);

function VeskOpen(path: PAnsiChar; mode: Integer): Integer; stdcall; external VeskDataLibrary;
{$IFDEF MSWINDOWS}
function VeskOpenW(path: PWideChar; mode: Integer): Integer; stdcall; external VeskDataLibrary;
{$ENDIF}
function VeskClose(mode: Integer): Integer; stdcall; external VeskDataLibrary;
function VeskVersion(var version: Integer): Integer; stdcall; external VeskDataLibrary;
function VeskCount(var records, colors: Integer): Integer; stdcall; external VeskDataLibrary;
function VeskLimit(var firstYear, firstMonth, lastYear, lastMonth: Integer): Integer; stdcall; external VeskDataLibrary;
function VeskColorGet(var tableTag: Integer; entries: PColorEntry): Integer; stdcall; external VeskDataLibrary;
function VeskColorSet(tableTag, count: Integer; entries: PColorEntry): Integer; stdcall; external VeskDataLibrary;
function VeskDataGet(year, month: Integer; values: PInteger): Integer; stdcall; external VeskDataLibrary;
function VeskDataSet(year, month: Integer; values: PInteger): Integer; stdcall; external VeskDataLibrary;
function VeskDataDelete(year, month: Integer): Integer; stdcall; external VeskDataLibrary;
function VeskLastError(message: PAnsiChar; size: Integer): Integer; stdcall; external VeskDataLibrary;
function VeskDataNext(var year, month: Integer): Integer; stdcall; external VeskDataLibrary;

function VeskFileOpen(path: PAnsiChar; mode: Integer; var dataFile: PVeskFile): Integer; stdcall; external VeskDataLibrary;
{$IFDEF MSWINDOWS}
function VeskFileOpenW(path: PWideChar; mode: Integer; var dataFile: PVeskFile): Integer; stdcall; external VeskDataLibrary;
{$ENDIF}
function VeskFileClose(dataFile: PVeskFile; mode: Integer): Integer; stdcall; external VeskDataLibrary;
function VeskFileVersion(dataFile: PVeskFile; var version: Integer): Integer; stdcall; external VeskDataLibrary;
function VeskFileCount(dataFile: PVeskFile; var records, colors: Integer): Integer; stdcall; external VeskDataLibrary;
function VeskFileLimit(dataFile: PVeskFile; var firstYear, firstMonth, lastYear, lastMonth: Integer): Integer; stdcall; external VeskDataLibrary;
function VeskFileColorGet(dataFile: PVeskFile; var tableTag: Integer; entries: PColorEntry; capacity: Integer): Integer; stdcall; external VeskDataLibrary;
function VeskFileColorSet(dataFile: PVeskFile; tableTag, count: Integer; entries: PColorEntry): Integer; stdcall; external VeskDataLibrary;
function VeskFileDataGet(dataFile: PVeskFile; year, month: Integer; values: PInteger; capacity: Integer): Integer; stdcall; external VeskDataLibrary;
function VeskFileDataSet(dataFile: PVeskFile; year, month: Integer; values: PInteger; count: Integer): Integer; stdcall; external VeskDataLibrary;
function VeskFileDataDelete(dataFile: PVeskFile; year, month: Integer): Integer; stdcall; external VeskDataLibrary;
function VeskFileDataNext(dataFile: PVeskFile; var year, month: Integer): Integer; stdcall; external VeskDataLibrary;

{ Opens a data file by any name: through VeskOpenW on Windows, so that names
  outside the ANSI code page open too; elsewhere the name in UTF-8. }
function VeskOpenFile(const path: UnicodeString; mode: Integer): Integer;
{ VeskOpenFile's twin for handles: opens a data file by any name under a new
  handle, written to dataFile (also after VESK_E_FILE and VESK_E_READ, when it
  must still be closed with VeskFileClose). }
function VeskFileOpenFile(const path: UnicodeString; mode: Integer; var dataFile: PVeskFile): Integer;
{ Why the last call that did not answer VESK_OK failed, as a sentence. }
function VeskErrorText: UnicodeString;
{ Writes text into a colour's name in the code page given, cut to 255 bytes
  (UTF-8 at a character's start), zero-terminated, the rest zeros. Raises
  EVeskName, changing nothing, for a character CP1252 cannot write. }
procedure VeskSetName(var entry: TColorEntry; const text: UnicodeString;
  codePage: Integer = VESK_NAMES_CP1252);
{ A colour's name: its bytes up to the first zero, read as CP1252, where
  every byte is a character, or as UTF-8 where asked and well-formed. }
function VeskGetName(const entry: TColorEntry; codePage: Integer = VESK_NAMES_CP1252): UnicodeString;

implementation

const
  { CP1252's bytes $80..$9F. The five bytes the code page leaves undefined
    stand for the control characters of the same number, as Windows reads
    them, so that every byte is a character and comes back as it was. }
  Cp1252High: array[$80..$9F] of Word = (
    $20AC, $0081, $201A, $0192, $201E, $2026, $2020, $2021, $02C6, $2030, $0160, $2039, $0152, $008D, $017D, $008F,
    $0090, $2018, $2019, $201C, $201D, $2022, $2013, $2014, $02DC, $2122, $0161, $203A, $0153, $009D, $017E, $0178);

type
  TNameBytes = array[0..259] of Byte;

function VeskOpenFile(const path: UnicodeString; mode: Integer): Integer;
{$IFDEF MSWINDOWS}
begin
  Result := VeskOpenW(PWideChar(path), mode);
end;
{$ELSE}
var
  utf8: UTF8String;
begin
  utf8 := UTF8Encode(path);   { names are UTF-8 bytes by convention }
  Result := VeskOpen(PAnsiChar(utf8), mode);
end;
{$ENDIF}

function VeskFileOpenFile(const path: UnicodeString; mode: Integer; var dataFile: PVeskFile): Integer;
{$IFDEF MSWINDOWS}
begin
  Result := VeskFileOpenW(PWideChar(path), mode, dataFile);
end;
{$ELSE}
var
  utf8: UTF8String;
begin
  utf8 := UTF8Encode(path);
  Result := VeskFileOpen(PAnsiChar(utf8), mode, dataFile);
end;
{$ENDIF}

function VeskErrorText: UnicodeString;
var
  buffer: array[0..511] of Byte;
  i: Integer;
begin
  VeskLastError(PAnsiChar(@buffer[0]), SizeOf(buffer));
  Result := '';
  i := 0;
  while buffer[i] <> 0 do   { plain ASCII }
  begin
    Result := Result + WideChar(buffer[i]);
    Inc(i);
  end;
end;

{ The character at text[i] (a pair of surrogates counts as one), moving i
  past it; -1 for a surrogate without its pair. }
function NextCharacter(const text: UnicodeString; var i: Integer): Integer;
var
  c: Integer;
begin
  c := Ord(text[i]);
  Inc(i);
  if (c >= $D800) and (c <= $DBFF) and (i <= Length(text)) and
     (Ord(text[i]) >= $DC00) and (Ord(text[i]) <= $DFFF) then
  begin
    c := $10000 + ((c - $D800) shl 10) + (Ord(text[i]) - $DC00);
    Inc(i);
  end
  else if (c >= $D800) and (c <= $DFFF) then
    c := -1;
  Result := c;
end;

procedure Fail(const message: UnicodeString);
begin
{$IFDEF FPC}
  raise EVeskName.Create(UTF8Encode(message));   { Free Pascal's messages are bytes: UTF-8 keeps every character }
{$ELSE}
  raise EVeskName.Create(message);
{$ENDIF}
end;

procedure Refuse(const text, why: UnicodeString);
begin
  Fail('colour name "' + text + '": ' + why);
end;

{ c in hexadecimal, at least four digits. }
function Hex(c: Integer): UnicodeString;
const
  Digits: UnicodeString = '0123456789ABCDEF';
begin
  Result := '';
  repeat
    Result := Digits[c and $F + 1] + Result;
    c := c shr 4;
  until (c = 0) and (Length(Result) >= 4);
end;

procedure VeskSetName(var entry: TColorEntry; const text: UnicodeString;
  codePage: Integer = VESK_NAMES_CP1252);
var
  bytes: TNameBytes;
  n, i, c, b, size, k: Integer;
begin
  if (codePage <> VESK_NAMES_CP1252) and (codePage <> VESK_NAMES_UTF8) then
    Fail('names are in code page 1252 (VESK_NAMES_CP1252) or 65001 (VESK_NAMES_UTF8)');
  FillChar(bytes, SizeOf(bytes), 0);
  n := 0;
  i := 1;
  while i <= Length(text) do
  begin
    c := NextCharacter(text, i);
    if c = 0 then
      Refuse(text, 'a name cannot hold the character U+0000');
    if c < 0 then
      Refuse(text, 'a surrogate without its pair is no character');
    if codePage = VESK_NAMES_UTF8 then
    begin
      if c < $80 then size := 1
      else if c < $800 then size := 2
      else if c < $10000 then size := 3
      else size := 4;
      if n + size > 255 then
        Break;   { cut at a character's start }
      if size = 1 then
        bytes[n] := c
      else
      begin
        bytes[n] := ($F00 shr size) and $FF or (c shr (6 * (size - 1)));
        for k := 1 to size - 1 do
          bytes[n + k] := $80 or ((c shr (6 * (size - 1 - k))) and $3F);
      end;
      Inc(n, size);
    end
    else
    begin
      b := -1;
      if (c < $80) or ((c >= $A0) and (c <= $FF)) then
        b := c
      else
        for k := $80 to $9F do
          if Cp1252High[k] = c then
            b := k;
      if b < 0 then
        Refuse(text, 'the character U+' + Hex(c) + ' cannot be written in CP1252; ' +
          'use VESK_NAMES_UTF8 to store it as UTF-8');
      if n < 255 then
      begin
        bytes[n] := b;
        Inc(n);
      end;
    end;
  end;
  Move(bytes, entry.name, SizeOf(entry.name));
end;

{ The character of UTF-8 bytes[i..], moving i past it; -1 where the bytes
  are not well-formed UTF-8 (overlong forms, surrogates, past U+10FFFF). }
function NextUtf8(const bytes: TNameBytes; n: Integer; var i: Integer): Integer;
var
  first, extra, least, c, k: Integer;
begin
  Result := -1;
  first := bytes[i];
  if first < $80 then begin extra := 0; least := 0; c := first; end
  else if (first >= $C2) and (first <= $DF) then begin extra := 1; least := $80; c := first and $1F; end
  else if (first >= $E0) and (first <= $EF) then begin extra := 2; least := $800; c := first and $0F; end
  else if (first >= $F0) and (first <= $F4) then begin extra := 3; least := $10000; c := first and $07; end
  else Exit;
  if i + extra >= n then
    Exit;
  for k := 1 to extra do
  begin
    if bytes[i + k] and $C0 <> $80 then
      Exit;
    c := (c shl 6) or (bytes[i + k] and $3F);
  end;
  if (c < least) or (c > $10FFFF) or ((c >= $D800) and (c <= $DFFF)) then
    Exit;
  Inc(i, extra + 1);
  Result := c;
end;

function VeskGetName(const entry: TColorEntry; codePage: Integer = VESK_NAMES_CP1252): UnicodeString;
var
  bytes: TNameBytes;
  n, i, c: Integer;
  utf8: UnicodeString;
  wellFormed: Boolean;
begin
  Move(entry.name, bytes, SizeOf(bytes));
  n := 0;
  while (n < Length(bytes)) and (bytes[n] <> 0) do
    Inc(n);
  if codePage = VESK_NAMES_UTF8 then
  begin
    utf8 := '';
    wellFormed := True;
    i := 0;
    while wellFormed and (i < n) do
    begin
      c := NextUtf8(bytes, n, i);
      if c < 0 then
        wellFormed := False
      else if c >= $10000 then
        utf8 := utf8 + WideChar($D800 + ((c - $10000) shr 10)) + WideChar($DC00 + ((c - $10000) and $3FF))
      else
        utf8 := utf8 + WideChar(c);
    end;
    if wellFormed then
    begin
      Result := utf8;
      Exit;
    end;
  end;
  Result := '';
  for i := 0 to n - 1 do
    if (bytes[i] >= $80) and (bytes[i] <= $9F) then
      Result := Result + WideChar(Cp1252High[bytes[i]])
    else
      Result := Result + WideChar(bytes[i]);
end;

end.
