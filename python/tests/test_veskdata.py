"""The veskdata package against the shipped library: opening, listing,
reading, setting, deleting and saving months; colours and their names in
CP1252 and UTF-8; errors with their causes; to_frame; and where the package
finds its library."""

import os
import subprocess
import sys

import pytest

import veskdata
from conftest import PACKAGE_ROOT, data_file

COLORS = ["North", "South", "East"]


# --- listing and reading ------------------------------------------------------

@pytest.mark.parametrize("months, listed", [
    ([], []),
    ([(2026, 11, [1, 2, 3])], [(2026, 11, [1, 2, 3])]),
    # The first and the last month a file can hold: 786,432 months apart.
    ([(65535, 12, [4, 5, 6]), (0, 1, [1, 2, 3])], [(0, 1, [1, 2, 3]), (65535, 12, [4, 5, 6])]),
    # A month stored with all zeros is held, and listed.
    ([(2000, 2, [0, 0, 0]), (2000, 1, [7, 0, 0])], [(2000, 1, [7, 0, 0]), (2000, 2, [0, 0, 0])]),
    # A month stored twice is listed once, with its first record's values.
    ([(2000, 3, [1, 1, 1]), (1999, 1, [2, 2, 2]), (2000, 3, [3, 3, 3])],
     [(1999, 1, [2, 2, 2]), (2000, 3, [1, 1, 1])]),
    # Months 0 and 13 cannot be read, and are not listed.
    ([(2000, 0, [1, 1, 1]), (2000, 13, [2, 2, 2]), (2000, 12, [3, 3, 3])], [(2000, 12, [3, 3, 3])]),
], ids=["empty", "one month", "sparse", "month of zeros", "month held twice", "months outside 1..12"])
def test_months_lists_each_month_held_once_in_order(make_file, months, listed):
    with veskdata.open(make_file(COLORS, months)) as f:
        assert list(f.months()) == listed
        assert list(f) == [(y, m) for y, m, _ in listed]
        for year, month, values in listed:
            assert (year, month) in f
            assert f[year, month] == values


def test_what_the_file_holds(make_file):
    path = make_file(COLORS, [(2026, 11, [1310, 990, 15]), (2026, 12, [-1, 2**31 - 1, -2**31])], version=7)
    with veskdata.open(path) as f:
        assert (f.version, f.record_count, f.color_count) == (7, 2, 3)
        assert f.limits == (2026, 11, 2026, 12)
        assert [c.name for c in f.colors()] == COLORS
        assert f[2026, 12] == [-1, 2**31 - 1, -2**31]
        assert f[2027, 1] == [0, 0, 0]  # an absent month reads as zeros
        assert (2027, 1) not in f and (2026, 13) not in f
        assert not f.closed and "read-only" in repr(f)
    assert f.closed


def test_set_delete_and_save(make_file):
    path = make_file(COLORS, [(2026, 11, [1, 2, 3]), (2025, 1, [4, 5, 6])])
    with veskdata.open(path, write=True) as f:
        f[2026, 11] = [10, 20, 30]
        f[65535, 12] = [0, 0, 1]
        del f[2025, 1]
        del f[1990, 1]  # not held: nothing to remove
        # A loop may delete the months it reaches and set ones ahead of it.
        seen = []
        for year, month, values in f.months():
            seen.append((year, month))
            if (year, month) == (2026, 11):
                f[30000, 6] = [1, 1, 1]
        assert seen == [(2026, 11), (30000, 6), (65535, 12)]
        f.save()
        assert f.closed
    assert os.path.exists(path + ".old")
    with veskdata.open(path) as f:
        assert list(f.months()) == [(2026, 11, [10, 20, 30]), (30000, 6, [1, 1, 1]), (65535, 12, [0, 0, 1])]
    # Leaving the with block without save() keeps the file as it was.
    with veskdata.open(path, write=True) as f:
        del f[2026, 11]
    with veskdata.open(path) as f:
        assert (2026, 11) in f


# --- errors -------------------------------------------------------------------

def test_library_errors_carry_code_cause_and_message(make_file, tmp_path):
    path = make_file(COLORS, [(2026, 11, [1, 2, 3])])
    (tmp_path / "empty.vsk").write_bytes(b"")
    (tmp_path / "short.vsk").write_bytes(b"\0" * 10)

    def second_writer():
        with veskdata.open(path, write=True):
            veskdata.open(path, write=True)

    def after_close():
        f = veskdata.open(path)
        f.close()
        return f[2026, 11]

    def read_only():
        with veskdata.open(path) as f:
            f[2026, 11] = [1, 1, 1]

    def bad_month():
        with veskdata.open(path) as f:
            return f[2026, 13]

    def all_zero():
        with veskdata.open(path, write=True) as f:
            f[2026, 11] = [0, 0, 0]

    cases = [
        (lambda: veskdata.open(tmp_path / "missing.vsk"), veskdata.E_FILE, veskdata.CAUSE_MISSING, "does not exist"),
        (lambda: veskdata.open(tmp_path / "empty.vsk"), veskdata.E_FILE, veskdata.CAUSE_EMPTY, "empty"),
        (lambda: veskdata.open(tmp_path / "short.vsk"), veskdata.E_READ, veskdata.CAUSE_MALFORMED,
         "not a well-formed data file"),
        (second_writer, veskdata.E_FILE, veskdata.CAUSE_IN_USE, "open for writing"),
        (after_close, veskdata.E_NOT_OPEN, veskdata.CAUSE_NOT_OPEN, "no file is open"),
        (read_only, veskdata.E_READ_ONLY, veskdata.CAUSE_OPENED_READ_ONLY, "read-only"),
        (bad_month, veskdata.E_MONTH, veskdata.CAUSE_BAD_MONTH, "month"),
        (all_zero, veskdata.E_NO_VALUES, veskdata.CAUSE_NO_VALUES, "every value is 0"),
    ]
    for call, code, cause, words in cases:
        with pytest.raises(veskdata.Error) as raised:
            call()
        e = raised.value
        assert (e.code, e.cause) == (code, cause), str(e)
        assert words in e.message and e.message in str(e)
    # A file that failed to open leaves nothing open: the next open works.
    with veskdata.open(path) as f:
        assert f[2026, 11] == [1, 2, 3]


def test_arguments_the_package_refuses_change_nothing(make_file):
    path = make_file(COLORS, [(2026, 11, [1, 2, 3])])
    with veskdata.open(path, write=True) as f:
        cases = [
            (lambda: f.__setitem__((2026, 11), [1, 2]), ValueError, "2 values for 3 colours"),
            (lambda: f.__setitem__((2026, 11), [1, 2, 2**31]), ValueError, "does not fit 32 bits"),
            (lambda: f.__setitem__((2026, 11), [1, 2, 2.5]), TypeError, ""),
            (lambda: f[2026], TypeError, "(year, month)"),
            (lambda: f[2**40, 1], ValueError, "does not fit 32 bits"),
        ]
        for call, kind, words in cases:
            with pytest.raises(kind) as raised:
                call()
            assert words in str(raised.value)
        assert f[2026, 11] == [1, 2, 3]
        f.save()
    assert not os.path.exists(path + ".old"), "nothing changed, so nothing was saved"


# --- colour names -------------------------------------------------------------

def test_names_read_as_cp1252_or_utf8_and_never_fail(make_file):
    stored = [b"Gr\xfcn \x80", "Gr\u00fcn".encode("utf-8"), b"\x81\x8d\x8f\x90\x9d", b"\xff\xfe", b""]
    path = make_file(stored, [(2026, 1, [1, 2, 3, 4, 5])])
    with veskdata.open(path) as f:
        assert [c.name for c in f.colors()] == [
            "Gr\u00fcn \u20ac", "Gr\u00c3\u00bcn", "\x81\x8d\x8f\x90\x9d", "\u00ff\u00fe", ""]
    with veskdata.open(path, names="utf-8") as f:
        # UTF-8 where the bytes are UTF-8; CP1252 where they are not.
        assert [c.name for c in f.colors()] == [
            "Gr\u00fcn \u20ac", "Gr\u00fcn", "\x81\x8d\x8f\x90\x9d", "\u00ff\u00fe", ""]


def stored_names(path):
    """The colour names as the file stores them, read from its bytes: the
    colour table is the first section of the files these tests write."""
    raw = open(path, "rb").read()
    at = int.from_bytes(raw[78:82], "big")
    count = int.from_bytes(raw[at + 2:at + 4], "big")
    at += 6 + 24 * count
    names = []
    for _ in range(count):
        names.append(raw[at + 1:at + 1 + raw[at]])
        at += 1 + raw[at]
    return names


def test_every_byte_read_as_cp1252_is_written_back_as_it_was(make_file):
    every_byte = bytes(range(1, 256))
    path = make_file([every_byte[:128], every_byte[128:]], [(2026, 1, [1, 2])])
    with veskdata.open(path, write=True) as f:
        colors = f.colors()
        f.set_colors(reversed(colors))
        f.save()
    assert stored_names(path) == [every_byte[128:], every_byte[:128]]


@pytest.mark.parametrize("names, text, stored", [
    ("cp1252", "Gr\u00fcn \u20ac", b"Gr\xfcn \x80"),
    ("utf-8", "Gr\u00fcn \u20ac", "Gr\u00fcn \u20ac".encode("utf-8")),
    ("utf-8", "\u0416\u0443\u0440\u043d\u0430\u043b \u58f2\u4e0a",
     "\u0416\u0443\u0440\u043d\u0430\u043b \u58f2\u4e0a".encode("utf-8")),
    ("cp1252", "x" * 255, b"x" * 255),
])
def test_names_are_written_in_the_code_page_asked_for(make_file, names, text, stored):
    path = make_file(["a"], [(2026, 1, [1])])
    with veskdata.open(path, write=True, names=names) as f:
        f.set_colors([veskdata.Color(text, word0=70000, byte0=300, long0=-1)], tag=-1)
        f.save()
    assert stored_names(path) == [stored]
    with veskdata.open(path, names=names) as f:
        (color,) = f.colors()
        assert color.name == text
        assert (color.word0, color.byte0, color.long0, f.color_tag) == (70000 & 0xFFFF, 300 & 0xFF, -1, 0xFFFF)


@pytest.mark.parametrize("names, text, words", [
    ("cp1252", "\u0416\u0443\u0440", "U+0416"),
    ("cp1252", "smile \U0001f600", "U+1F600"),
    ("cp1252", "\x80", "U+0080"),  # a control character CP1252 has no byte for
    ("utf-8", "a\0b", "U+0000"),
    ("utf-8", "\ud800", "surrogate"),
    ("cp1252", "x" * 256, "over 255"),
    ("utf-8", "\u00fc" * 128, "256 bytes, over 255"),
])
def test_a_name_the_code_page_cannot_write_is_refused_before_anything_changes(make_file, names, text, words):
    path = make_file(["North", "South"], [(2026, 1, [1, 2])])
    with veskdata.open(path, write=True, names=names) as f:
        with pytest.raises(ValueError) as raised:
            f.set_colors([veskdata.Color("ok"), veskdata.Color(text)])
        assert words in str(raised.value)
        assert [c.name for c in f.colors()] == ["North", "South"]
        f.save()
    assert not os.path.exists(path + ".old"), "a refused colour table was saved"


# A name set_colors() is given back as colors() read it keeps its bytes, in
# whatever code page they were written; only a changed name is written in the
# File's. A file opened in UTF-8 whose names a CP1252 host wrote thus keeps
# them readable to that host, and the name changed is UTF-8: each reads back
# as its text under names="utf-8", which reads bytes that are not UTF-8 as
# CP1252.
SUED, AEROE = b"S\xfcd", b"\xc6r\xf8"  # "Sud" and "Aero" with their accents, in CP1252


@pytest.mark.parametrize("names, change, stored_after", [
    ("utf-8", {2: "N\u00f8rd"}, [SUED, AEROE, "N\u00f8rd".encode("utf-8")]),
    ("cp1252", {2: "N\u00f8rd"}, [SUED, AEROE, b"N\xf8rd"]),
    ("utf-8", {}, [SUED, AEROE, b"Nord"]),
    # A name changed to the text it had keeps its bytes; one changed is UTF-8.
    ("utf-8", {0: "S\u00fcd", 1: "\u00c6r\u00f8 2"}, [SUED, "\u00c6r\u00f8 2".encode("utf-8"), b"Nord"]),
])
def test_names_not_changed_keep_their_stored_bytes(make_file, names, change, stored_after):
    path = make_file([SUED, AEROE, b"Nord"], [(2026, 1, [1, 2, 3])])
    with veskdata.open(path, write=True, names=names) as f:
        colors = f.colors()
        assert [c.name for c in colors] == ["S\u00fcd", "\u00c6r\u00f8", "Nord"]
        for i, text in change.items():
            colors[i].name = text
        f.set_colors(colors)
        f.set_colors(f.colors())  # and once more as read back
        f.save()
    assert stored_names(path) == stored_after
    with veskdata.open(path, names="utf-8") as f:
        texts = ["S\u00fcd", "\u00c6r\u00f8", "Nord"]
        for i, text in change.items():
            texts[i] = text
        assert [c.name for c in f.colors()] == texts


def test_names_copied_to_a_file_of_another_code_page_keep_their_text(make_file):
    # UTF-8 bytes read as CP1252 are other text in UTF-8: that text is kept,
    # written in UTF-8; CP1252 bytes that are not UTF-8 read alike in both.
    source = make_file(["S\u00fcd".encode("utf-8"), SUED], [], name="source.vsk")
    target = make_file(["a"], [(2026, 1, [1])], name="target.vsk")
    with veskdata.open(source) as f:
        colors = f.colors()
    assert [c.name for c in colors] == ["S\u00c3\u00bcd", "S\u00fcd"]
    with veskdata.open(target, write=True, names="utf-8") as g:
        g.set_colors(colors)
        assert [c.name for c in g.colors()] == ["S\u00c3\u00bcd", "S\u00fcd"]
        g.save()
    assert stored_names(target) == ["S\u00c3\u00bcd".encode("utf-8"), SUED]


def test_names_must_be_a_code_page_the_package_knows(make_file):
    with pytest.raises(ValueError):
        veskdata.open(make_file(COLORS, []), names="latin-1")


# --- pandas -------------------------------------------------------------------

def test_to_frame_has_a_month_index_and_a_column_per_colour(make_file):
    pd = pytest.importorskip("pandas")
    path = make_file(COLORS, [(2026, 11, [1310, 990, 15]), (0, 1, [0, 0, 0]), (65535, 12, [-5, 6, 7])])
    with veskdata.open(path) as f:
        frame = f.to_frame()
    assert list(frame.columns) == COLORS
    assert isinstance(frame.index, pd.PeriodIndex) and frame.index.name == "month"
    assert [(p.year, p.month) for p in frame.index] == [(0, 1), (2026, 11), (65535, 12)]
    assert frame.loc[pd.Period("2026-11", freq="M")].tolist() == [1310, 990, 15]
    assert frame["North"].tolist() == [0, 1310, -5]
    with veskdata.open(make_file(COLORS, [], name="none.vsk")) as f:
        assert f.to_frame().shape == (0, 3)


def test_to_frame_every_month_spans_the_months_held_with_nan_between(make_file):
    pd = pytest.importorskip("pandas")
    import numpy as np
    path = make_file(COLORS, [(2026, 2, [4, 5, 6]), (2025, 11, [1, 2, 3]), (2026, 1, [0, 0, 0]),
                              (2026, 4, [7, 8, 9])])
    with veskdata.open(path, write=True) as f:
        frame = f.to_frame(every_month=True)
        assert list(frame.columns) == COLORS and frame.index.name == "month"
        assert [str(p) for p in frame.index] == ["2025-11", "2025-12", "2026-01", "2026-02", "2026-03", "2026-04"]
        assert frame.loc[pd.Period("2026-01", freq="M")].tolist() == [0, 0, 0]  # held, with zeros
        assert frame.loc[pd.Period("2025-12", freq="M")].isna().all()
        assert frame.loc[pd.Period("2026-03", freq="M")].isna().all()
        assert frame["South"].tolist()[::3] == [2, 5]
        # The span is that of the months held, which deletes narrow.
        del f[2026, 4]
        assert str(f.to_frame(every_month=True).index[-1]) == "2026-02"
        # The frame of the months held alone holds the same rows, as integers.
        held = f.to_frame()
        assert held.dtypes.tolist() == [np.int64] * 3
        pd.testing.assert_frame_equal(held.astype("float64"), f.to_frame(every_month=True).dropna())
    with veskdata.open(make_file(COLORS, [], name="none.vsk")) as f:
        assert f.to_frame(every_month=True).shape == (0, 3)


def test_set_frame_stores_each_row_as_its_month(make_file):
    pd = pytest.importorskip("pandas")
    path = make_file(COLORS, [(2026, 11, [1, 2, 3]), (2027, 1, [4, 5, 6])])
    with veskdata.open(path, write=True) as f:
        frame = f.to_frame(every_month=True)
        frame.loc[pd.Period("2026-12", freq="M")] = [7, 8, 9]     # the absent month, now held
        frame["North"] *= 10
        assert f.set_frame(frame[["East", "North", "South"]]) == 3  # columns found by name
        assert list(f.months()) == [(2026, 11, [10, 2, 3]), (2026, 12, [70, 8, 9]), (2027, 1, [40, 5, 6])]
        # A DatetimeIndex names months as well; months not in the frame stay.
        dates = pd.DataFrame([[-1, 0, 2**31 - 1]], columns=COLORS, index=pd.to_datetime(["1999-03-31"]))
        assert f.set_frame(dates) == 1
        assert f[1999, 3] == [-1, 0, 2**31 - 1] and f.record_count == 4
        f.save()
    with veskdata.open(path) as f:
        assert f[2026, 12] == [70, 8, 9] and f[1999, 3] == [-1, 0, 2**31 - 1]


def test_set_frame_refuses_a_frame_with_any_bad_row_before_storing_one(make_file):
    pd = pytest.importorskip("pandas")
    nan = float("nan")
    path = make_file(COLORS, [(2026, 11, [1, 2, 3])])
    months = pd.period_range("2026-01", periods=2, freq="M", name="month")

    def frame(last_row, columns=COLORS, index=months):
        return pd.DataFrame([[5, 5, 5], last_row], columns=columns, index=index)
    cases = [
        (frame([1, 2, 3], columns=["North", "South", "West"]), ValueError, "not the file's colours"),
        (pd.DataFrame([[1, 2]], columns=COLORS[:2], index=months[:1]), ValueError, "not the file's colours"),
        (frame([1, nan, 3]), ValueError, "missing"),
        (frame([1, 2.5, 3]), ValueError, "whole numbers"),
        (frame([1, float("inf"), 3]), ValueError, "32 bits"),
        (frame([1, 2**31, 3]), ValueError, "32 bits"),
        (frame([0, 0, 0]), ValueError, "every value is 0"),
        (frame([1, 2, 3], index=months[[0, 0]]), ValueError, "twice"),
        (frame([1, 2, 3], index=pd.RangeIndex(2)), TypeError, "monthly"),
        (frame([1, 2, 3], index=pd.period_range("2026-01-01", periods=2, freq="D")), ValueError, "not months"),
        (frame(["1", "2", "3"]), TypeError, "not numbers"),
        ([[1, 2, 3]], TypeError, "DataFrame"),
    ]
    with veskdata.open(path, write=True) as f:
        for bad, kind, words in cases:
            with pytest.raises(kind) as raised:
                f.set_frame(bad)
            assert words in str(raised.value)
        assert list(f.months()) == [(2026, 11, [1, 2, 3])]
        f.save()
    assert not os.path.exists(path + ".old"), "a refused frame changed the file"
    with veskdata.open(path) as f:
        with pytest.raises(veskdata.Error) as raised:
            f.set_frame(frame([1, 2, 3]))
        assert raised.value.code == veskdata.E_READ_ONLY


# --- finding the library ------------------------------------------------------

def run_python(python, code, cwd, pythonpath):
    env = {k: v for k, v in os.environ.items() if k not in ("LD_LIBRARY_PATH", "PYTHONPATH")}
    env["PYTHONPATH"] = pythonpath
    env["PYTHONDONTWRITEBYTECODE"] = "1"
    done = subprocess.run([python, "-c", code], cwd=cwd, env=env, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    return done.stdout


FIND = ("import veskdata\n"
        "with veskdata.open('data.vsk') as f: print(list(f))\n"
        "print(veskdata.load_library()._name)\n")


@pytest.mark.skipif(sys.platform == "win32", reason="the layout of a Linux tree")
def test_the_library_is_found_in_dist_and_in_the_install_prefix(tmp_path, library_path):
    import shutil
    data = tmp_path / "elsewhere"
    data.mkdir()
    (data / "data.vsk").write_bytes(data_file(COLORS, [(2026, 11, [1, 2, 3])]))

    # A tree as ./scripts/build leaves it: python/veskdata beside dist/linux.
    tree = tmp_path / "tree"
    shutil.copytree(os.path.join(PACKAGE_ROOT, "veskdata"), tree / "python" / "veskdata",
                    ignore=shutil.ignore_patterns("__pycache__", "linux", "win32", "win64"))
    (tree / "dist" / "linux").mkdir(parents=True)
    shutil.copyfile(library_path, tree / "dist" / "linux" / "libVeskData.so.1")
    out = run_python(sys.executable, FIND, data, str(tree / "python"))
    assert out.splitlines() == ["[(2026, 11)]", str(tree / "dist" / "linux" / "libVeskData.so.1")]

    # No dist/: lib/ of the prefix of the Python that runs, here a venv's.
    shutil.rmtree(tree / "dist")
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--without-pip", str(venv)], check=True)
    (venv / "lib").mkdir(exist_ok=True)
    shutil.copyfile(library_path, venv / "lib" / "libVeskData.so.1")
    out = run_python(str(venv / "bin" / "python"), FIND, data, str(tree / "python"))
    assert out.splitlines() == ["[(2026, 11)]", str(venv / "lib" / "libVeskData.so.1")]

    # Nowhere: the error says where it looked and what to do.
    os.remove(venv / "lib" / "libVeskData.so.1")
    env = {k: v for k, v in os.environ.items() if k != "LD_LIBRARY_PATH"}
    env["PYTHONPATH"] = str(tree / "python")
    done = subprocess.run([str(venv / "bin" / "python"), "-c", FIND], cwd=data, env=env, capture_output=True, text=True)
    if done.returncode == 0:
        pytest.skip("a VeskData library is installed on this system: " + done.stdout.splitlines()[-1])
    assert "cannot find the VeskData library" in done.stderr and "./scripts/build" in done.stderr
