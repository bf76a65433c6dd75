#!/usr/bin/python3
# The files of the netCDF map bench (bench/ncdf-map.R): an SST-like monthly field laid out as
# CF files have it (dimensions time, lat, lon in the file, time the slowest), land masked with
# _FillValue and some ocean cells with gaps, in the file variants the bench compares, plus the
# index series that every tool correlates with the field.
#
#   ncdf-map-gen.py DIR SIZE VARIANT[,VARIANT...]
#
# SIZE is "250mb" (480 x 180 x 360, one degree; 250 MB as doubles) or "1gb" (480 x 360 x 720,
# half a degree). Writes DIR/SIZE-VARIANT.nc for each variant that is not there yet (through a
# temporary name, so that a file present is a whole one), DIR/SIZE-index.txt (one value per
# line, 17 significant digits, so that every reader gets the same doubles) and DIR/SIZE-index.nc
# (the index as a one-cell field on the same time axis, the way CDO takes a series). The values
# depend only on SIZE (a fixed seed), so every variant of a size holds the same field.
#
# Python's netCDF4 writes these files several times faster than R's ncdf4 would.
import os
import sys

import netCDF4
import numpy as np

SIZES = {"250mb": (480, 180, 360), "1gb": (480, 360, 720)}

# name: (file format, packed as short, zlib, chunk sizes: None contiguous, "default" netCDF's)
VARIANTS = {
    "nc4-float": ("NETCDF4", False, False, None),
    "nc4-float-zlib-t1": ("NETCDF4", False, True, "t1"),
    "nc4-float-zlib-default": ("NETCDF4", False, True, "default"),
    "nc4-short": ("NETCDF4", True, False, None),
    "nc4-short-zlib-t1": ("NETCDF4", True, True, "t1"),
    "nc3-float": ("NETCDF3_64BIT_OFFSET", False, False, None),
    "nc3-short": ("NETCDF3_64BIT_OFFSET", True, False, None),
}

FILL_FLOAT = np.float32(1e20)
FILL_SHORT = np.int16(-32767)
# Packed: degC = raw * 0.002 + 15, which covers -50..80 degC in steps of 0.002.
SCALE = 0.002
OFFSET = 15.0


def index_series(nt, rng):
    # An ENSO-like index: AR(1), lag-one correlation 0.9 a month, scaled to unit variance.
    e = rng.standard_normal(nt)
    x = np.empty(nt)
    x[0] = e[0]
    for t in range(1, nt):
        x[t] = 0.9 * x[t - 1] + np.sqrt(1 - 0.81) * e[t]
    return (x - x.mean()) / x.std()


def grid(nlat, nlon):
    step = 180.0 / nlat
    # North to south, as many observational products lay latitude out.
    lat = 90.0 - step / 2 - step * np.arange(nlat)
    lon = step / 2 + step * np.arange(nlon)
    return lat, lon


def land_mask(lat, lon):
    la = np.radians(lat)[:, None]
    lo = np.radians(lon)[None, :]
    f = np.sin(2 * lo + 1) * np.cos(3 * la) + 0.5 * np.sin(5 * lo) * np.sin(4 * la)
    land = f > 0.55
    land |= lat[:, None] < -75  # an Antarctic shelf
    return np.broadcast_to(land, (len(lat), len(lon))).copy()


def field(size):
    nt, nlat, nlon = SIZES[size]
    rng = np.random.default_rng(29 + nt * nlat)
    idx = index_series(nt, rng)
    lat, lon = grid(nlat, nlon)
    la = np.radians(lat)[:, None]
    lo = lon[None, :]
    clim = 28 * np.cos(la) ** 2 - 1.5
    season = 3 * np.sin(la)
    # Where the index shows: a tropical Pacific tongue, a weaker opposite ring around it.
    pattern = (1.2 * np.exp(-((lat[:, None] / 12) ** 2 + ((lo - 240) / 45) ** 2))
               - 0.4 * np.exp(-((lat[:, None] / 30) ** 2 + ((lo - 160) / 30) ** 2)))
    noise_sd = 0.3 + 0.5 * np.abs(np.sin(la))
    land = land_mask(lat, lon)
    x = np.empty((nt, nlat, nlon), dtype=np.float32)
    for t in range(nt):
        month = t % 12
        x[t] = (clim + season * np.cos(2 * np.pi * (month - 1) / 12) + 0.001 * t
                + pattern * idx[t] + noise_sd * rng.standard_normal((nlat, nlon)))
    x[:, land] = np.nan
    # Gaps: 3% of the ocean cells miss a run of 1 to 24 months (sea ice, a failed sensor).
    ocean = np.flatnonzero(~land.ravel())
    gappy = rng.choice(ocean, size=len(ocean) * 3 // 100, replace=False)
    flat = x.reshape(nt, nlat * nlon)
    for c in gappy:
        n = rng.integers(1, 25)
        s = rng.integers(0, nt - n)
        flat[s:s + n, c] = np.nan
    return idx, lat, lon, x


def time_axis(nt):
    # Mid-month, in days since 1850-01-01 on the standard calendar.
    years = 1980 + np.arange(nt) // 12
    months = 1 + np.arange(nt) % 12
    import datetime
    base = datetime.date(1850, 1, 1)
    return np.array([(datetime.date(int(y), int(m), 15) - base).days
                     for y, m in zip(years, months)], dtype=np.float64)


def coords(nc, nt, lat, lon, lat_name="lat", lon_name="lon"):
    nc.createDimension("time", nt)
    nc.createDimension(lat_name, len(lat))
    nc.createDimension(lon_name, len(lon))
    t = nc.createVariable("time", "f8", ("time",))
    t.units = "days since 1850-01-01 00:00:00"
    t.calendar = "standard"
    t.standard_name = "time"
    t.axis = "T"
    t[:] = time_axis(nt)
    y = nc.createVariable(lat_name, "f8", (lat_name,))
    y.units = "degrees_north"
    y.standard_name = "latitude"
    y.axis = "Y"
    y[:] = lat
    x = nc.createVariable(lon_name, "f8", (lon_name,))
    x.units = "degrees_east"
    x.standard_name = "longitude"
    x.axis = "X"
    x[:] = lon


def write_variant(path, variant, lat, lon, x):
    fmt, packed, zlib, chunks = VARIANTS[variant]
    nt, nlat, nlon = x.shape
    tmp = path + ".part"
    nc = netCDF4.Dataset(tmp, "w", format=fmt)
    nc.Conventions = "CF-1.8"
    nc.title = "SST-like monthly field for Zelk's netCDF map bench"
    coords(nc, nt, lat, lon)
    kw = {}
    if fmt == "NETCDF4":
        if chunks is None:
            kw["contiguous"] = True
        elif chunks == "t1":
            kw["chunksizes"] = (1, nlat, nlon)
        if zlib:
            # As CMOR writes CMIP files: deflate level 1 with the shuffle filter.
            kw.update(zlib=True, complevel=1, shuffle=True)
    if packed:
        v = nc.createVariable("sst", "i2", ("time", "lat", "lon"), fill_value=FILL_SHORT, **kw)
        v.scale_factor = np.float32(SCALE)
        v.add_offset = np.float32(OFFSET)
    else:
        v = nc.createVariable("sst", "f4", ("time", "lat", "lon"), fill_value=FILL_FLOAT, **kw)
        v.missing_value = FILL_FLOAT
    v.units = "degC"
    v.standard_name = "sea_surface_temperature"
    v.long_name = "sea surface temperature"
    v.set_auto_maskandscale(False)
    # The raw values made whole, then written in one call: written a time at a time, a chunk
    # that spans many times (netCDF's default chunking) is compressed again at every time.
    if packed:
        raw = np.empty(x.shape, dtype=np.int16)
        for t in range(nt):
            r = np.round((x[t].astype(np.float64) - OFFSET) / SCALE)
            r[np.isnan(x[t])] = FILL_SHORT
            raw[t] = r
    else:
        raw = x.copy()
        raw[np.isnan(raw)] = FILL_FLOAT
    v[:] = raw
    del raw
    nc.close()
    os.replace(tmp, path)


def write_index(dir, size, idx, lat_len=1):
    txt = os.path.join(dir, size + "-index.txt")
    if not os.path.exists(txt):
        with open(txt + ".part", "w") as f:
            f.write("".join("%.17g\n" % v for v in idx))
        os.replace(txt + ".part", txt)
    nc_path = os.path.join(dir, size + "-index.nc")
    if not os.path.exists(nc_path):
        nc = netCDF4.Dataset(nc_path + ".part", "w", format="NETCDF4")
        coords(nc, len(idx), np.array([0.0]), np.array([0.0]))
        v = nc.createVariable("idx", "f8", ("time", "lat", "lon"))
        v[:] = idx.reshape(-1, 1, 1)
        nc.close()
        os.replace(nc_path + ".part", nc_path)


def main():
    dir, size, variants = sys.argv[1], sys.argv[2], sys.argv[3].split(",")
    os.makedirs(dir, exist_ok=True)
    todo = [v for v in variants if not os.path.exists(os.path.join(dir, "%s-%s.nc" % (size, v)))]
    index_there = all(os.path.exists(os.path.join(dir, size + s))
                      for s in ("-index.txt", "-index.nc"))
    if not todo and index_there:
        return
    idx, lat, lon, x = field(size)
    write_index(dir, size, idx)
    for v in todo:
        path = os.path.join(dir, "%s-%s.nc" % (size, v))
        print("  writing %s" % path, flush=True)
        write_variant(path, v, lat, lon, x)


if __name__ == "__main__":
    main()
