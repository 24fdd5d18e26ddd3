#!/usr/bin/env python3
"""Draws docs/trips.png: a day's log cut into trips and coloured by speed,
as gridpin-convert writes it, drawn from the KML it wrote.

    docs/make_trips_picture.py [PATH_TO_GRIDPIN_CONVERT]   (default build/release/bin/gridpin-convert)

The log is laid out here: a morning walk through a town with a stop, the
logger off for an hour, a drive out of town speeding up and slowing down,
off again, and a hike up a valley. gridpin-convert cuts it with
--split-gap 30m and colours it with --colour-by speed (KML 2.2); this script
reads every run's coordinates and shared style back from the document and
draws them, each trip's start as a ring, on a plain background. Nothing but
Python's standard library: the PNG is written by hand.
"""

import math
import os
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
KML = "{http://www.opengis.net/kml/2.2}"
WIDTH, HEIGHT, MARGIN = 900, 560, 40


def make_log(path):
    """A day of fixes every 5 s: (seconds, lat, lon, speed km/h) legs."""
    rows = ["DATE,TIME,LATITUDE,LONGITUDE,HEIGHT"]
    lat, lon, t, h = 47.2650, 11.3900, 8 * 3600, 575.0
    metres_lat = 111_200.0
    metres_lon = 111_320.0 * math.cos(math.radians(lat))

    def leg(seconds, heading, kmh, turn=0.0, climb=0.0):
        nonlocal lat, lon, t, h
        for _ in range(int(seconds / 5)):
            step = kmh / 3.6 * 5
            lat += step * math.cos(math.radians(heading)) / metres_lat
            lon += step * math.sin(math.radians(heading)) / metres_lon
            heading += turn
            h += climb * 5
            t += 5
            rows.append("2024/05/01,%02d:%02d:%02d,%.6f,%.6f,%.1f" % (t // 3600, t // 60 % 60, t % 60, lat, lon, h))

    def off(seconds, dlat, dlon):
        nonlocal lat, lon, t
        lat += dlat
        lon += dlon
        t += seconds

    leg(400, 60, 3.0, 0.5)        # a stroll through town
    leg(500, 100, 6.5, -0.2)      # a brisk stretch
    leg(300, 0, 0.3)              # a stop for coffee
    leg(600, 170, 4.5, -0.4)
    off(3600, -0.003, 0.010)      # an hour off
    leg(180, 90, 25, 0.3)         # out of town
    leg(150, 120, 70, -0.1)       # the main road
    leg(200, 140, 40, 0.6)        # into the valley
    off(2700, 0.001, 0.003)       # parked
    leg(900, 20, 3.5, 0.3, 0.12)  # a hike up
    leg(700, 200, 5.0, -0.25, -0.15)
    with open(path, "w", newline="") as f:
        f.write("\r\n".join(rows) + "\r\n")


def runs_of(kml_path):
    """Each run's colour (r, g, b) and its (lon, lat) vertices, and each trip's start."""
    doc = ET.parse(kml_path).getroot()
    colours = {}
    for style in doc.iter(KML + "Style"):
        colour = style.find(KML + "LineStyle/" + KML + "color")
        if colour is not None and style.get("id"):
            abgr = colour.text.strip()
            colours["#" + style.get("id")] = (int(abgr[6:8], 16), int(abgr[4:6], 16), int(abgr[2:4], 16))
    runs, starts, names = [], [], set()
    for placemark in doc.iter(KML + "Placemark"):
        line = placemark.find(KML + "LineString/" + KML + "coordinates")
        if line is None:
            continue
        vertices = [tuple(map(float, c.split(",")[:2])) for c in line.text.split()]
        runs.append((colours[placemark.find(KML + "styleUrl").text.strip()], vertices))
        name = placemark.find(KML + "name").text
        if name not in names:
            names.add(name)
            starts.append(vertices[0])
    return runs, starts


def draw(runs, starts, png_path):
    pixels = bytearray([245, 244, 240] * WIDTH * HEIGHT)
    lons = [v[0] for _, vs in runs for v in vs]
    lats = [v[1] for _, vs in runs for v in vs]
    mid = math.radians((min(lats) + max(lats)) / 2)
    span_x = (max(lons) - min(lons)) * math.cos(mid)
    span_y = max(lats) - min(lats)
    scale = min((WIDTH - 2 * MARGIN) / span_x, (HEIGHT - 2 * MARGIN) / span_y)
    x0 = (WIDTH - span_x * scale) / 2
    y0 = (HEIGHT - span_y * scale) / 2

    def at(v):
        return (x0 + (v[0] - min(lons)) * math.cos(mid) * scale, HEIGHT - (y0 + (v[1] - min(lats)) * scale))

    def dot(x, y, radius, colour, ring=0.0):
        for py in range(int(y - radius) - 1, int(y + radius) + 2):
            for px in range(int(x - radius) - 1, int(x + radius) + 2):
                d = math.hypot(px - x, py - y)
                if 0 <= px < WIDTH and 0 <= py < HEIGHT and ring <= d <= radius:
                    pixels[3 * (py * WIDTH + px):3 * (py * WIDTH + px) + 3] = bytes(colour)

    for colour, vertices in runs:
        points = [at(v) for v in vertices]
        for (ax, ay), (bx, by) in zip(points, points[1:]):
            steps = max(1, int(math.hypot(bx - ax, by - ay) * 2))
            for i in range(steps + 1):
                dot(ax + (bx - ax) * i / steps, ay + (by - ay) * i / steps, 2.6, colour)
    for start in starts:
        x, y = at(start)
        dot(x, y, 8, (40, 40, 40), 5.5)

    raw = b"".join(b"\0" + bytes(pixels[3 * WIDTH * y:3 * WIDTH * (y + 1)]) for y in range(HEIGHT))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(png_path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    convert = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build/release/bin/gridpin-convert"))
    with tempfile.TemporaryDirectory() as work:
        log = os.path.join(work, "day.csv")
        make_log(log)
        out = os.path.join(work, "day.kml")
        subprocess.run([convert, "--form", "2.2", "--type", "line", "--split-gap", "30m", "--colour-by", "speed",
                        "--facts", "-o", out, log], check=True)
        runs, starts = runs_of(out)
        draw(runs, starts, os.path.join(ROOT, "docs", "trips.png"))


if __name__ == "__main__":
    main()
