#!/usr/bin/python3
"""Draws the program's skin pictures into resources/Skin/: plain shapes and short labels in one
style, one picture per button state ("普通" normal, "悬浮" hover, "点击" pressed, "不可用" disabled),
and the animated "loading.gif" whose frames have different delays.

Run from anywhere: /usr/bin/python3 tools/make_skin.py  (needs python3-pil and fonts-noto-cjk).
The output is committed; run again after changing this script.
"""
import math
import os

from PIL import Image, ImageDraw, ImageFont

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "Skin")
FONT = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"

# One palette for every picture: teal buttons on a light background.
CHECKED_STATES = {
    "普通": dict(fill=(226, 132, 36, 255), text=(255, 255, 255, 255)),
    "悬浮": dict(fill=(244, 160, 64, 255), text=(255, 255, 255, 255)),
    "点击": dict(fill=(180, 100, 20, 255), text=(230, 230, 230, 255)),
    "不可用": dict(fill=(190, 170, 150, 160), text=(240, 240, 240, 200)),
}
STATES = {
    "普通": dict(fill=(32, 150, 160, 255), text=(255, 255, 255, 255)),
    "悬浮": dict(fill=(52, 186, 196, 255), text=(255, 255, 255, 255)),
    "点击": dict(fill=(18, 108, 116, 255), text=(230, 230, 230, 255)),
    "不可用": dict(fill=(170, 178, 180, 160), text=(240, 240, 240, 200)),
}


def font(size):
    return ImageFont.truetype(FONT, size)


def save(image, *parts):
    path = os.path.join(ROOT, *parts)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    image.save(path, optimize=True)


def button(size, label, state, radius=6, glyph=None, palette=None):
    """A rounded button with a centred label or glyph, transparent around the corners."""
    width, height = size
    style = (palette or STATES)[state]
    image = Image.new("RGBA", size, (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    draw.rounded_rectangle((0, 0, width - 1, height - 1), radius=radius, fill=style["fill"])
    if glyph:
        glyph(draw, width, height, style["text"])
    elif label:
        f = font(max(10, height // 2))
        box = draw.textbbox((0, 0), label, font=f)
        draw.text(((width - (box[2] - box[0])) / 2 - box[0], (height - (box[3] - box[1])) / 2 - box[1]), label,
                  font=f, fill=style["text"])
    return image


def gear(draw, w, h, colour):
    cx, cy, r = w / 2, h / 2, min(w, h) * 0.28
    for k in range(8):
        a = k * math.pi / 4
        draw.line((cx, cy, cx + math.cos(a) * r * 1.35, cy + math.sin(a) * r * 1.35), fill=colour, width=3)
    draw.ellipse((cx - r, cy - r, cx + r, cy + r), outline=colour, width=3)


def arrow_up(dot):
    def paint(draw, w, h, colour):
        cx = w / 2
        draw.polygon([(cx, h * 0.2), (w * 0.75, h * 0.5), (w * 0.25, h * 0.5)], fill=colour)
        draw.rectangle((cx - 2, h * 0.5, cx + 2, h * 0.78), fill=colour)
        if dot:
            draw.ellipse((w - 11, 3, w - 3, 11), fill=(230, 60, 60, 255))
    return paint


def minus(draw, w, h, colour):
    draw.rectangle((w * 0.28, h / 2 - 1, w * 0.72, h / 2 + 1), fill=colour)


def cross(draw, w, h, colour):
    draw.line((w * 0.3, h * 0.3, w * 0.7, h * 0.7), fill=colour, width=3)
    draw.line((w * 0.7, h * 0.3, w * 0.3, h * 0.7), fill=colour, width=3)


def header_buttons():
    for name, glyph in [("设置", gear), ("上传-无点", arrow_up(False)), ("上传-有点", arrow_up(True)),
                        ("最小化", minus), ("关闭", cross)]:
        for state in STATES:
            save(button((36, 36), None, state, glyph=glyph), f"{name}-{state}.png")
    line = Image.new("RGBA", (2, 30), (255, 255, 255, 90))
    save(line, "线.png")


def close_config():
    folder = "CloseConfig"
    background = Image.new("RGBA", (341, 196), (250, 250, 250, 255))
    draw = ImageDraw.Draw(background)
    draw.rectangle((0, 0, 340, 25), fill=STATES["普通"]["fill"])
    draw.text((10, 3), "关闭设置", font=font(13), fill=(255, 255, 255, 255))
    f = font(12)
    draw.text((72, 45), "最小化到托盘，不退出程序", font=f, fill=(40, 40, 40, 255))
    draw.text((72, 70), "退出程序", font=f, fill=(40, 40, 40, 255))
    draw.text((80, 106), "记住我的选择，不再提示", font=f, fill=(40, 40, 40, 255))
    for y in (50, 75):
        draw.ellipse((57, y, 67, y + 10), outline=(120, 120, 120, 255))
    draw.rectangle((57, 108, 73, 123), outline=(120, 120, 120, 255))
    draw.rectangle((0, 0, 340, 195), outline=(180, 180, 180, 255))
    save(background, folder, "未标题-1.png")

    radio = Image.new("RGBA", (11, 11), (0, 0, 0, 0))
    ImageDraw.Draw(radio).ellipse((2, 2, 8, 8), fill=STATES["普通"]["fill"])
    save(radio, folder, "单选点.png")
    tick = Image.new("RGBA", (17, 16), (0, 0, 0, 0))
    ImageDraw.Draw(tick).line([(3, 8), (7, 12), (14, 3)], fill=STATES["普通"]["fill"], width=3)
    save(tick, folder, "勾选图.png")
    save(button((14, 14), None, "普通", radius=3, glyph=cross), folder, "关闭按钮.png")
    for name, label in (("确定", "确定"), ("取消", "取消")):
        save(button((57, 25), label, "普通"), folder, f"{name}普通状态.png")
        save(button((57, 25), label, "悬浮"), folder, f"{name}悬浮状态.png")


def demo_options():
    """Answer options for the demo dialog: unchecked (teal) and checked (orange) sets."""
    for letter in "ABCD":
        for state in STATES:
            save(button((48, 32), letter, state), "demo", f"选项{letter}-{state}.png")
            checked = button((48, 32), letter, state, palette=CHECKED_STATES)
            save(checked, "demo", f"选项{letter}-选中-{state}.png")


def loading_gif():
    """A spinner of eight frames; the delays differ (in milliseconds, multiples of 10)."""
    frames, delays = [], []
    for k in range(8):
        image = Image.new("RGBA", (32, 32), (255, 255, 255, 0))
        draw = ImageDraw.Draw(image)
        for dot in range(8):
            a = (dot + k) * math.pi / 4
            shade = 60 + dot * 24
            x, y = 16 + math.cos(a) * 11, 16 + math.sin(a) * 11
            draw.ellipse((x - 3, y - 3, x + 3, y + 3), fill=(shade // 3, shade, min(255, shade + 20), 255))
        frames.append(image)
        delays.append(60 + 20 * (k % 4))
    frames[0].save(os.path.join(ROOT, "loading.gif"), save_all=True, append_images=frames[1:], duration=delays,
                   loop=0, disposal=2, transparency=0, optimize=False)


MEDIA_ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "mediaui")
MEDIA_STATES = [(70, 112, 176, 255), (96, 140, 206, 255), (44, 78, 132, 255), (160, 166, 176, 255)]


def media_strip(size, paint, gap=0, states=MEDIA_STATES):
    """One picture holding a control's states side by side (normal, hot, pushed, disabled), `gap`
    transparent columns between them."""
    width, height = size
    strip = Image.new("RGBA", (len(states) * (width + gap) - gap, height), (0, 0, 0, 0))
    for k, colour in enumerate(states):
        cell = Image.new("RGBA", size, (0, 0, 0, 0))
        paint(ImageDraw.Draw(cell), width, height, colour)
        strip.paste(cell, (k * (width + gap), 0))
    return strip


def media_save(image, name):
    os.makedirs(MEDIA_ROOT, exist_ok=True)
    image.save(os.path.join(MEDIA_ROOT, name), optimize=True)


def media_player():
    """The recorded-lesson player's pictures: play-bar buttons, sliders, quality badges, the quality
    pop-up's box, the caption buttons and the loading picture (with alpha)."""
    white = (255, 255, 255, 255)

    def disc(glyph):
        def paint(draw, w, h, colour):
            draw.ellipse((1, 1, w - 2, h - 2), fill=colour)
            glyph(draw, w, h, white)
        return paint

    def play(draw, w, h, c):
        draw.polygon([(w * 0.38, h * 0.28), (w * 0.72, h * 0.5), (w * 0.38, h * 0.72)], fill=c)

    def pause(draw, w, h, c):
        draw.rectangle((w * 0.34, h * 0.3, w * 0.44, h * 0.7), fill=c)
        draw.rectangle((w * 0.56, h * 0.3, w * 0.66, h * 0.7), fill=c)

    def stop(draw, w, h, c):
        draw.rectangle((w * 0.34, h * 0.34, w * 0.66, h * 0.66), fill=c)

    def speaker(muted):
        def paint(draw, w, h, c):
            draw.rectangle((w * 0.18, h * 0.4, w * 0.32, h * 0.6), fill=c)
            draw.polygon([(w * 0.32, h * 0.4), (w * 0.5, h * 0.22), (w * 0.5, h * 0.78), (w * 0.32, h * 0.6)], fill=c)
            if muted:
                draw.line((w * 0.6, h * 0.36, w * 0.82, h * 0.64), fill=(220, 60, 60, 255), width=2)
                draw.line((w * 0.82, h * 0.36, w * 0.6, h * 0.64), fill=(220, 60, 60, 255), width=2)
            else:
                draw.arc((w * 0.4, h * 0.3, w * 0.7, h * 0.7), -60, 60, fill=c, width=2)
                draw.arc((w * 0.4, h * 0.16, w * 0.86, h * 0.84), -60, 60, fill=c, width=2)
        return paint

    def corners(outward):
        def paint(draw, w, h, c):
            a, b = (0.22, 0.4) if outward else (0.4, 0.22)
            for sx in (1, -1):
                for sy in (1, -1):
                    x0, y0 = (w * 0.5 - sx * w * 0.28, h * 0.5 - sy * h * 0.28)
                    draw.line((x0, y0, x0 + sx * w * (b - a + 0.12), y0), fill=c, width=2)
                    draw.line((x0, y0, x0, y0 + sy * h * (b - a + 0.12)), fill=c, width=2)
        return paint

    for name, glyph in [("play", play), ("pause", pause), ("stop", stop), ("volume", speaker(False)),
                        ("volume-zero", speaker(True)), ("full", corners(True)), ("exit-full", corners(False))]:
        media_save(media_strip((30, 30), disc(glyph)), name + ".png")

    def flat(glyph):
        def paint(draw, w, h, colour):
            if colour != MEDIA_STATES[0]:
                draw.rectangle((0, 0, w - 1, h - 1), fill=colour[:3] + (120,))
            glyph(draw, w, h, white)
        return paint

    def box_glyph(draw, w, h, c):
        draw.rectangle((w * 0.3, h * 0.3, w * 0.7, h * 0.7), outline=c, width=2)

    def two_boxes(draw, w, h, c):
        draw.rectangle((w * 0.36, h * 0.26, w * 0.74, h * 0.62), outline=c, width=2)
        draw.rectangle((w * 0.26, h * 0.38, w * 0.64, h * 0.74), outline=c, width=2)

    for name, glyph in [("caption-min", minus), ("caption-max", box_glyph), ("caption-restore", two_boxes),
                        ("caption-close", cross)]:
        media_save(media_strip((30, 30), flat(glyph)), name + ".png")

    # Quality badges: 35x31 states at x 0, 38 and 76.
    def badge(label):
        def paint(draw, w, h, colour):
            draw.rounded_rectangle((2, 6, w - 3, h - 7), radius=4, outline=colour, width=2)
            f = font(11)
            box = draw.textbbox((0, 0), label, font=f)
            draw.text(((w - (box[2] - box[0])) / 2 - box[0], (h - (box[3] - box[1])) / 2 - box[1]), label, font=f,
                      fill=colour)
        return paint

    for name, label in [("cd.png", "标清"), ("HD.png", "高清"), ("Ultra-clear.png", "超清")]:
        media_save(media_strip((35, 31), badge(label), gap=3, states=MEDIA_STATES[:3]), name)

    # The quality pop-up: its box and its three buttons (text on the box; disabled ones greyed).
    box = Image.new("RGBA", (35, 76), (40, 49, 65, 235))
    ImageDraw.Draw(box).rectangle((0, 0, 34, 75), outline=(90, 100, 120, 255))
    media_save(box, "box.png")

    def choice(label):
        def paint(draw, w, h, colour):
            if colour in (MEDIA_STATES[1], MEDIA_STATES[2]):
                draw.rectangle((1, 1, w - 2, h - 2), fill=colour)
            f = font(11)
            box = draw.textbbox((0, 0), label, font=f)
            text = (120, 126, 136, 255) if colour == MEDIA_STATES[3] else white
            draw.text(((w - (box[2] - box[0])) / 2 - box[0], (h - (box[3] - box[1])) / 2 - box[1]), label, font=f,
                      fill=text)
        return paint

    for name, label in [("select-super.png", "超清"), ("select-high.png", "高清"), ("select-standard.png", "标清")]:
        media_save(media_strip((35, 24), choice(label)), name)

    # Sliders: the groove, the played part, the buffered part, the position thumb (an uncompressed
    # BMP) and the volume thumb.
    def bar(size, rows, colour, name):
        picture = Image.new("RGBA", size, (0, 0, 0, 0))
        ImageDraw.Draw(picture).rectangle((0, rows[0], size[0] - 1, rows[1]), fill=colour)
        media_save(picture, name)

    bar((100, 20), (8, 11), (150, 156, 166, 255), "a-groove.png")
    bar((100, 20), (8, 11), (70, 112, 176, 255), "SliderFore.png")
    bar((100, 20), (8, 11), (196, 204, 216, 255), "SliderBack.png")
    thumb = Image.new("RGB", (10, 10), (222, 226, 231))
    ImageDraw.Draw(thumb).ellipse((0, 0, 9, 9), fill=(44, 78, 132))
    thumb.save(os.path.join(MEDIA_ROOT, "thumb.bmp"), format="BMP")
    voice = Image.new("RGBA", (16, 18), (0, 0, 0, 0))
    ImageDraw.Draw(voice).rounded_rectangle((2, 1, 13, 16), radius=4, fill=(70, 112, 176, 255))
    media_save(voice, "voice-thumb.png")
    bar((80, 18), (8, 10), (150, 156, 166, 255), "voice-groove.png")
    bar((80, 18), (8, 10), (70, 112, 176, 255), "voice-fore.png")
    separator = Image.new("RGBA", (1, 24), (160, 166, 176, 255))
    media_save(separator, "separator.png")

    # The loading picture: a ring of dots fading round, half transparent at its edge.
    loading = Image.new("RGBA", (64, 64), (0, 0, 0, 0))
    draw = ImageDraw.Draw(loading)
    draw.ellipse((0, 0, 63, 63), fill=(20, 24, 32, 128))
    for k in range(8):
        a = k * math.pi / 4
        x, y = 32 + math.cos(a) * 20, 32 + math.sin(a) * 20
        draw.ellipse((x - 4, y - 4, x + 4, y + 4), fill=(255, 255, 255, 80 + k * 22))
    loading.save(os.path.join(MEDIA_ROOT, "loading.png"))


if __name__ == "__main__":
    os.makedirs(ROOT, exist_ok=True)
    header_buttons()
    close_config()
    demo_options()
    loading_gif()
    media_player()
