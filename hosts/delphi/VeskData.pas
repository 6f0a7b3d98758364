unit VeskData;

{ VeskData for Delphi and Free Pascal: the twelve functions, the colour
  record, result codes and causes, and helpers for opening any file name,
  colour names and messages.

  On Windows the program finds VeskData.dll of its own bitness
  (dist\win32 or dist\win64) in its own folder, the system folders, the
  current folder or PATH; on Linux it links with libVeskData.so.
  Arrays are passed by a pointer to their first element, sized from
  VeskCount: VeskDataGet(2026, 11, @values[0]). }

{$IFDEF FPC}{$MODE DELPHI}{$ENDIF}

interface

const
{$IFDEF MSWINDOWS}
  VeskDataLibrary = 'VeskData.dll';
{$ELSE}
  VeskDataLibrary = 'VeskData';
{$ENDIF}

  { Result codes. }
  VESK_OK = 0;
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

type
  { One colour: 300 bytes, as the library's ColorEntry. }
  TColorEntry = packed record
    word0, word1: Integer;                 { kept in 16 bits }
    byte0, byte1, byte2, byte3: Integer;   { kept in 8 bits }
    long0, long1, long2, long3: Integer;
    name: array[0..259] of AnsiChar;       { zero-terminated ANSI text, at most 255 bytes }
  end;
  PColorEntry = ^TColorEntry;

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

{ Opens a data file by any name: through VeskOpenW on Windows, so that names
  outside the ANSI code page open too; elsewhere the name's bytes (UTF-8 from
  a Unicode string). }
function VeskOpenFile(const path: string; mode: Integer): Integer;
{ Why the last call that did not answer VESK_OK failed, as a sentence. }
function VeskErrorText: string;
{ Writes text into a colour's name: ANSI, cut to 255 bytes, zero-terminated. }
procedure VeskSetName(var entry: TColorEntry; const text: string);
{ A colour's name: its bytes up to the first zero, read as ANSI. }
function VeskGetName(const entry: TColorEntry): string;

implementation

function VeskOpenFile(const path: string; mode: Integer): Integer;
{$IFDEF MSWINDOWS}
var
  wide: WideString;
begin
  wide := WideString(path);   { in Unicode Delphi VeskOpenW(PWideChar(path), mode) does as well }
  Result := VeskOpenW(PWideChar(wide), mode);
end;
{$ELSE}
{$IFDEF UNICODE}
var
  utf8: UTF8String;
begin
  utf8 := UTF8Encode(path);   { names are UTF-8 bytes by convention }
  Result := VeskOpen(PAnsiChar(utf8), mode);
end;
{$ELSE}
begin
  Result := VeskOpen(PAnsiChar(path), mode);   { the name's bytes as they are }
end;
{$ENDIF}
{$ENDIF}

function VeskErrorText: string;
var
  buffer: array[0..511] of AnsiChar;
begin
  VeskLastError(@buffer[0], SizeOf(buffer));
  Result := string(AnsiString(PAnsiChar(@buffer[0])));
end;

procedure VeskSetName(var entry: TColorEntry; const text: string);
var
  bytes: AnsiString;
  n: Integer;
begin
  bytes := AnsiString(text);
  n := Length(bytes);
  if n > 255 then
    n := 255;
  FillChar(entry.name, SizeOf(entry.name), 0);
  if n > 0 then
    Move(bytes[1], entry.name[0], n);
end;

function VeskGetName(const entry: TColorEntry): string;
var
  bytes: AnsiString;
  n: Integer;
begin
  n := 0;
  while (n < Length(entry.name)) and (entry.name[n] <> #0) do
    Inc(n);
  SetString(bytes, PAnsiChar(@entry.name[0]), n);
  Result := string(bytes);
end;

end.
