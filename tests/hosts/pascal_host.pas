program pascal_host;

{ A Free Pascal program in Delphi mode using the VeskData unit: opens the
  data file named on its command line, prints its colours, renames them
  through VeskSetName (the second to a name over 255 bytes, which the helper
  cuts), sets January 2027, saves, and prints what a second, read-only open
  reads back. Exit 1 with VeskErrorText when the open fails. }

{$MODE DELPHI}

uses
  VeskData;

procedure Check(result: Integer; const what: string);
begin
  if result <> VESK_OK then
  begin
    WriteLn(what, ': ', result, ': ', VeskErrorText);
    Halt(2);
  end;
end;

procedure PrintColours;
var
  records, colors, tag, i: Integer;
  entries: array of TColorEntry;
begin
  Check(VeskCount(records, colors), 'count');
  SetLength(entries, colors + 1);
  Check(VeskColorGet(tag, @entries[0]), 'colours');
  for i := 0 to colors - 1 do
    WriteLn('colour ', i + 1, ': ', VeskGetName(entries[i]));
end;

var
  path: string;
  records, colors, tag, i: Integer;
  entries: array of TColorEntry;
  values: array of Integer;
begin
  path := ParamStr(1);
  if VeskOpenFile(path, 1) <> VESK_OK then
  begin
    WriteLn('cannot open: ', VeskErrorText);
    VeskClose(0);
    Halt(1);
  end;
  PrintColours;
  Check(VeskCount(records, colors), 'count');
  SetLength(entries, colors + 1);
  Check(VeskColorGet(tag, @entries[0]), 'colours');
  VeskSetName(entries[0], 'Nord');
  VeskSetName(entries[1], StringOfChar('x', 300));
  Check(VeskColorSet(tag, colors, @entries[0]), 'set colours');
  SetLength(values, colors + 1);
  for i := 0 to colors - 1 do
    values[i] := 10 * (i + 1);
  Check(VeskDataSet(2027, 1, @values[0]), 'set 2027-01');
  Check(VeskClose(1), 'save');

  Check(VeskOpenFile(path, 0), 'reopen');
  PrintColours;
  for i := 0 to colors - 1 do
    values[i] := 0;
  Check(VeskDataGet(2027, 1, @values[0]), 'read 2027-01');
  Write('2027-01:');
  for i := 0 to colors - 1 do
    Write(' ', values[i]);
  WriteLn;
  Check(VeskClose(0), 'close');
end.
