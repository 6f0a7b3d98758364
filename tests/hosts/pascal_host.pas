program pascal_host;

{ A Free Pascal program in Delphi Unicode mode using the VeskData unit, on
  Linux and on Win64. In the folder named on its command line it opens the
  data file whose name holds Cyrillic and CJK letters, lists its months,
  prints its colours, renames them through VeskSetName (the second to a name
  over 255 bytes, which the helper cuts; the third to Cyrillic in UTF-8,
  after CP1252 refused it), sets January 2027, saves, and prints what a
  second, read-only open reads back. Text outside ASCII is printed as
  \uXXXX, whatever the console's code page. With "missing" after the folder
  it opens a file that is not there and exits 1 with VeskErrorText. }

{$MODE DELPHIUNICODE}

uses
  SysUtils, VeskData;

const
  { "Журнал 売上.vsk" }
  FileName = #$0416#$0443#$0440#$043D#$0430#$043B' '#$58F2#$4E0A'.vsk';
  Cyrillic = #$0416#$0443#$0440;

function Printable(const text: UnicodeString): UnicodeString;
var
  i: Integer;
begin
  Result := '';
  for i := 1 to Length(text) do
    if (Ord(text[i]) >= 32) and (Ord(text[i]) < 127) then
      Result := Result + text[i]
    else
      Result := Result + '\u' + UnicodeString(IntToHex(Ord(text[i]), 4));
end;

procedure Check(result: Integer; const what: UnicodeString);
begin
  if result <> VESK_OK then
  begin
    WriteLn(what, ': ', result, ': ', VeskErrorText);
    Halt(2);
  end;
end;

procedure PrintColours(codePage: Integer);
var
  records, colors, tag, i: Integer;
  entries: array of TColorEntry;
begin
  Check(VeskCount(records, colors), 'count');
  SetLength(entries, colors + 1);
  Check(VeskColorGet(tag, @entries[0]), 'colours');
  for i := 0 to colors - 1 do
    WriteLn('colour ', i + 1, ': ', Printable(VeskGetName(entries[i], codePage)));
end;

procedure PrintMonths;
var
  year, month: Integer;
begin
  year := 0;
  month := 0;
  while VeskDataNext(year, month) = VESK_OK do
    WriteLn('month ', year, '-', month);
end;

var
  path: UnicodeString;
  records, colors, tag, i: Integer;
  entries: array of TColorEntry;
  values: array of Integer;
begin
  path := UnicodeString(ParamStr(1)) + PathDelim;
  if ParamStr(2) = 'missing' then
  begin
    if VeskOpenFile(path + 'missing.vsk', 1) <> VESK_OK then
    begin
      WriteLn('cannot open: ', VeskErrorText);
      VeskClose(0);
      Halt(1);
    end;
    Halt(3);
  end;
  path := path + FileName;
  Check(VeskOpenFile(path, 1), 'open');
  PrintMonths;
  PrintColours(VESK_NAMES_CP1252);
  Check(VeskCount(records, colors), 'count');
  SetLength(entries, colors + 1);
  Check(VeskColorGet(tag, @entries[0]), 'colours');
  VeskSetName(entries[0], 'Gr'#$00FC'n '#$20AC);
  VeskSetName(entries[1], UnicodeString(StringOfChar('x', 300)));
  try
    VeskSetName(entries[2], Cyrillic);
    WriteLn('CP1252 took Cyrillic');
  except
    on e: EVeskName do
      WriteLn('refused: ', Printable(UTF8Decode(e.Message)));
  end;
  VeskSetName(entries[2], Cyrillic, VESK_NAMES_UTF8);
  Check(VeskColorSet(tag, colors, @entries[0]), 'set colours');
  SetLength(values, colors + 1);
  for i := 0 to colors - 1 do
    values[i] := 10 * (i + 1);
  Check(VeskDataSet(2027, 1, @values[0]), 'set 2027-01');
  Check(VeskClose(1), 'save');

  Check(VeskOpenFile(path, 0), 'reopen');
  PrintColours(VESK_NAMES_UTF8);
  PrintMonths;
  for i := 0 to colors - 1 do
    values[i] := 0;
  Check(VeskDataGet(2027, 1, @values[0]), 'read 2027-01');
  Write('2027-01:');
  for i := 0 to colors - 1 do
    Write(' ', values[i]);
  WriteLn;
  Check(VeskClose(0), 'close');
end.
