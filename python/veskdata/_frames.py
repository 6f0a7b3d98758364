"""Months as pandas frames and back: a monthly PeriodIndex named "month",
a column per colour. pandas (and numpy, which it brings) is imported only
when a frame is asked for."""

_MONTHS_BEFORE_1970 = 1970 * 12  # a monthly period counts months from 1970-01


def pandas():
    try:
        import pandas as pd
    except ImportError:
        raise ImportError("frames need pandas (Debian: python3-pandas)") from None
    return pd


def _index(pd, ordinals):
    """A PeriodIndex of months numbered as pandas numbers them."""
    from_ordinals = getattr(pd.PeriodIndex, "from_ordinals", None)  # pandas 2.2 and later
    if from_ordinals is not None:
        index = from_ordinals(ordinals, freq="M")
    else:
        index = pd.PeriodIndex(ordinal=ordinals, freq="M")
    return index.rename("month")


def frame(pd, columns, years, months, flat, every_month):
    """The frame of a walk: columns, the years and months listed, and their
    values row after row in flat (int32). With every_month, the months
    between the first and the last that were not listed are rows of NaN."""
    import numpy as np
    count, rows = len(columns), len(years)
    values = np.frombuffer(flat, dtype=np.int32, count=rows * count).reshape(rows, count)
    ordinals = np.asarray(years, dtype=np.int64) * 12 + np.asarray(months, dtype=np.int64) - (1 + _MONTHS_BEFORE_1970)
    if every_month and rows:
        first = int(ordinals[0])
        span = np.full((int(ordinals[-1]) - first + 1, count), np.nan)
        span[ordinals - first] = values
        return pd.DataFrame(span, index=_index(pd, np.arange(first, first + len(span), dtype=np.int64)),
                            columns=columns)
    return pd.DataFrame(values.astype(np.int64), index=_index(pd, ordinals), columns=columns,
                        dtype=np.float64 if every_month else np.int64)


def _column_order(frame, names):
    """Where each of the file's colours stands among the frame's columns:
    in the file's order, or in any order when the names are unique."""
    columns = list(frame.columns)
    if columns == names:
        return list(range(len(names)))
    if len(columns) == len(names) and len(set(names)) == len(names) and set(columns) == set(names):
        return [columns.index(name) for name in names]
    raise ValueError(f"the frame's columns {columns} are not the file's colours {names}")


def _months(pd, index):
    if isinstance(index, pd.PeriodIndex):
        if not index.freqstr.startswith("M"):
            raise ValueError(f"the frame's index holds periods of {index.freqstr}, not months")
    elif not isinstance(index, pd.DatetimeIndex):
        raise TypeError(f"the frame's index must be monthly (a PeriodIndex or a DatetimeIndex), "
                        f"not {type(index).__name__}")
    if index.hasnans:
        raise ValueError("the frame's index holds a missing month")
    return list(zip(index.year.tolist(), index.month.tolist()))


def rows(pd, frame, names):
    """The (year, month, values) a frame stores, each checked as a month set
    alone is checked, all of them before any is stored: whole numbers in
    32 bits, one per colour, not all 0, the year in 0..65535, no month
    twice. Rows of NaN alone are months left out."""
    import numpy as np
    if not isinstance(frame, pd.DataFrame):
        raise TypeError(f"set_frame takes a pandas DataFrame, not {type(frame).__name__}")
    order = _column_order(frame, names)
    for column, dtype in frame.dtypes.items():
        if pd.api.types.is_bool_dtype(dtype) or not pd.api.types.is_numeric_dtype(dtype):
            raise TypeError(f"column {column!r} holds {dtype}, not numbers")
    months = _months(pd, frame.index)
    values = frame.to_numpy(dtype=np.float64, na_value=np.nan)[:, order]
    seen, out = set(), []
    for (year, month), row in zip(months, values):
        what = f"set {year}-{month}"
        if (year, month) in seen:
            raise ValueError(f"{what}: the frame holds the month twice")
        seen.add((year, month))
        missing = np.isnan(row)
        if len(row) and missing.all():
            continue
        if not len(row):
            raise ValueError(f"{what}: the file has no colours")
        if missing.any():
            raise ValueError(f"{what}: a value is missing (NaN) and others are not")
        if not (row == np.floor(row)).all():
            raise ValueError(f"{what}: {row.tolist()} are not all whole numbers")
        if ((row < -2**31) | (row >= 2**31)).any():
            raise ValueError(f"{what}: a value does not fit 32 bits")
        if not row.any():
            raise ValueError(f"{what}: every value is 0 (delete the month instead)")
        if not 0 <= year <= 65535:
            raise ValueError(f"{what}: the year is outside 0..65535")
        out.append((year, month, [int(v) for v in row]))
    return out
