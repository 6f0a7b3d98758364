"""Several files open at once, one File shared by threads, a File in a
forked child, and paths no file can have."""

import ctypes
import multiprocessing
import os
import threading
import time

import pytest

import veskdata
from conftest import data_file

COLORS = ["North", "South", "East"]


def test_any_number_of_files_open_at_once(make_file):
    a = make_file(COLORS, [(2026, 11, [1, 2, 3])], name="a.vsk")
    b = make_file(COLORS, [(2026, 11, [4, 5, 6])], name="b.vsk")
    with veskdata.open(a) as f, veskdata.open(b) as g:
        assert (f[2026, 11], g[2026, 11]) == ([1, 2, 3], [4, 5, 6])
        # A notebook cell run again opens the file once more beside the first.
        again = veskdata.open(a)
        assert again[2026, 11] == [1, 2, 3]
        again.close()
        assert f[2026, 11] == [1, 2, 3], "closing one File closed another"
    assert f.closed and g.closed

    # One writer per file, in this process as between processes; the error
    # names the File that holds it.
    writer = veskdata.open(a, write=True)
    with pytest.raises(veskdata.Error) as raised:
        veskdata.open(a, write=True)
    assert (raised.value.code, raised.value.cause) == (veskdata.E_FILE, veskdata.CAUSE_IN_USE)
    assert "a.vsk', open read-write>" in str(raised.value) and "close it first" in str(raised.value)
    with veskdata.open(a) as reader:  # readers are served meanwhile
        assert reader[2026, 11] == [1, 2, 3]
    writer.close()
    # A File no longer referenced is closed, and lets go of the writer's lock.
    veskdata.open(a, write=True)[2026, 12] = [1, 1, 1]
    with veskdata.open(a, write=True) as f:
        assert (2026, 12) not in f, "a File dropped unsaved was saved"


def run_threads(seconds, done, *targets):
    """Runs each target in a thread of its own, in a loop, for seconds and
    then until done() (10 s at most); answers what the threads raised."""
    stop, raised = threading.Event(), []

    def loop(target):
        try:
            while not stop.is_set():
                target()
        except BaseException as e:  # noqa: B036 - reported by the test
            raised.append(e)
            stop.set()
    threads = [threading.Thread(target=loop, args=(t,)) for t in targets]
    for t in threads:
        t.start()
    stop.wait(seconds)
    until = time.monotonic() + 10
    while not done() and not stop.is_set() and time.monotonic() < until:
        time.sleep(0.05)
    stop.set()
    for t in threads:
        t.join()
    return raised


def test_threads_share_a_file_while_its_colour_count_changes(make_file):
    # The first colour holds the month's number; colours added later hold 0.
    path = make_file(["c1"], [(2026, m, [m]) for m in range(1, 13)])
    narrow = [veskdata.Color("c1")]
    wide = narrow + [veskdata.Color(f"c{i}") for i in range(2, 21)]
    counts = set()

    with veskdata.open(path, write=True) as f:
        def change():
            f.set_colors(wide)
            f.set_colors(narrow)

        def read_months():
            for year, month, values in f.months():
                counts.add(len(values))
                assert values == [month] + [0] * (len(values) - 1) and len(values) in (1, 20), values

        def read_colors_and_a_month():
            colors = f.colors()
            assert [c.name for c in colors] == [c.name for c in (narrow if len(colors) == 1 else wide)]
            values = f[2026, 5]
            assert values == [5] + [0] * (len(values) - 1) and len(values) in (1, 20), values
            with pytest.raises(ValueError):
                f[2026, 5] = [5, 0]  # neither 1 nor 20 values: refused whatever the count meanwhile

        raised = run_threads(1.5, lambda: counts == {1, 20}, change, read_months, read_colors_and_a_month,
                             read_months)
    assert not raised, raised
    assert counts == {1, 20}


def test_a_file_closed_by_another_thread_never_reaches_the_file_opened_next(make_file):
    a = make_file(COLORS, [(2026, 11, [1, 1, 1])], name="a.vsk")
    b = make_file(COLORS, [(2026, 11, [2, 2, 2])], name="b.vsk")
    for _ in range(20):
        f = veskdata.open(a, write=True)
        read, ends, going = [], [], [threading.Event(), threading.Event()]

        def reader():
            try:
                while True:
                    read.append(f[2026, 11])
                    going[0].set()
            except veskdata.Error as e:
                ends.append(e.code)

        def writer():
            try:
                while True:
                    f[2026, 12] = [9, 9, 9]
                    going[1].set()
            except veskdata.Error as e:
                ends.append(e.code)
        threads = [threading.Thread(target=reader), threading.Thread(target=writer)]
        for t in threads:
            t.start()
        for g in going:  # both at work before the close
            g.wait(10)
        f.close()
        with veskdata.open(b, write=True) as g:
            for t in threads:
                t.join()
            assert ends == [veskdata.E_NOT_OPEN] * 2
            assert read and all(values == [1, 1, 1] for values in read)
            assert list(g.months()) == [(2026, 11, [2, 2, 2])], "a set reached the file opened next"
        assert f.closed


def forked_child(f, handle, own, parents, held, out, parent_closed):
    """In a child forked while f was open read-write (and its lock held by
    another thread of the parent): what the child finds."""
    try:
        found = {"closed": f.closed}
        try:
            f[2026, 11]
        except veskdata.Error as e:
            found["read"] = e.code
        count, colors = ctypes.c_int32(), ctypes.c_int32()
        found["library"] = veskdata.load_library().VeskFileCount(handle, ctypes.byref(count), ctypes.byref(colors))
        with veskdata.open(own, write=True) as g:  # a file of its own
            g[2026, 12] = [7, 7, 7]
            g.save()
        try:
            veskdata.open(parents, write=True)
        except veskdata.Error as e:
            found["parents"] = e.cause
        found["held"] = held.is_set()
        out.put(found)
        # Alive while the parent closes and opens its file again.
        parent_closed.wait(30)
    except BaseException as e:  # noqa: B036 - the parent reports it
        out.put(repr(e))


@pytest.mark.skipif(not hasattr(os, "fork"), reason="fork is POSIX")
def test_a_forked_child_holds_none_of_its_parents_files(make_file):
    parents = make_file(COLORS, [(2026, 11, [1, 2, 3])], name="parent.vsk")
    own = make_file(COLORS, [], name="child.vsk")
    context = multiprocessing.get_context("fork")
    out, parent_closed = context.Queue(), context.Event()
    held, release = threading.Event(), threading.Event()
    f = veskdata.open(parents, write=True)

    def hold():  # a thread of the parent in a call on f at the fork
        with f._lock:
            held.set()
            release.wait(30)
    holder = threading.Thread(target=hold)
    holder.start()
    held.wait(30)
    child = context.Process(target=forked_child, args=(f, f._handle, own, parents, held, out, parent_closed))
    child.start()
    try:
        found = out.get(timeout=30)
        release.set()
        holder.join()
        assert found == {"closed": True, "read": veskdata.E_NOT_OPEN, "library": veskdata.E_NOT_OPEN,
                         "parents": veskdata.CAUSE_IN_USE, "held": True}
        assert f[2026, 11] == [1, 2, 3]  # the parent's File is untouched
        f.close()
        # The child lives on, and the parent's close let go of the writer's lock.
        assert child.is_alive()
        with veskdata.open(parents, write=True) as again:
            again[2026, 11] = [3, 2, 1]
            again.save()
    finally:
        release.set()
        parent_closed.set()
        child.join(30)
    assert child.exitcode == 0
    with veskdata.open(own) as g:
        assert list(g) == [(2026, 12)]


@pytest.mark.parametrize("name, words", [
    ("data.vsk\0.bak", "NUL"), (b"data.vsk\0.bak", "NUL"),
    # A surrogate that stands for no byte: Python's own open refuses it too.
    ("\ud800.vsk", "surrogate U+D800"), ("data.vsk\udfff", "surrogate U+DFFF"),
])
def test_a_path_no_file_can_have_raises_before_anything_opens(tmp_path, make_file, name, words):
    make_file(COLORS, [(2026, 11, [1, 2, 3])])
    base = os.fsencode(tmp_path) + b"/" if isinstance(name, bytes) else f"{tmp_path}/"
    with pytest.raises(ValueError) as raised:
        veskdata.open(base + name, write=True)
    assert words in str(raised.value)
    # Nothing opened: data.vsk is free for a writer.
    with veskdata.open(tmp_path / "data.vsk", write=True) as f:
        assert f[2026, 11] == [1, 2, 3]


def test_a_surrogate_escape_names_the_byte_it_stands_for(tmp_path):
    # As os.listdir spells a name whose bytes are not UTF-8.
    (tmp_path / "x").mkdir()
    with open(os.fsencode(tmp_path) + b"/x/\xff.vsk", "wb") as out:
        out.write(data_file(COLORS, [(2026, 11, [1, 2, 3])]))
    (listed,) = os.listdir(tmp_path / "x")
    assert listed == "\udcff.vsk"
    with veskdata.open(tmp_path / "x" / listed) as f:
        assert f[2026, 11] == [1, 2, 3]
