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


def envelope(draw, w, h, colour):
    draw.rectangle((w * 0.25, h * 0.32, w * 0.75, h * 0.68), outline=colour, width=2)
    draw.line((w * 0.25, h * 0.32, w / 2, h * 0.52, w * 0.75, h * 0.32), fill=colour, width=2)


def square(draw, w, h, colour):
    draw.rectangle((w * 0.3, h * 0.3, w * 0.7, h * 0.7), outline=colour, width=2)


def live_room():
    """The live room: the title bar's buttons, the teacher's leave box in "notify", the picture a
    student sees while the teacher is away, and the tool bar's start and end of the class."""
    header = {"普通": "", "悬浮": "悬浮", "点击": "点击", "不可用": "不可用"}
    for name, glyph in (("消息", envelope), ("最小化", minus), ("最大化", square), ("设置", gear)):
        for state, suffix in header.items():
            save(button((40, 40), None, state, radius=0, glyph=glyph), f"{name}{suffix}.png")
    for state, suffix in (("普通", ""), ("悬浮", "悬浮")):
        save(button((40, 40), None, state, radius=0, glyph=cross), f"关闭1{suffix}.png")

    background = Image.new("RGBA", (341, 177), (250, 250, 250, 255))
    draw = ImageDraw.Draw(background)
    draw.rectangle((0, 0, 340, 27), fill=STATES["普通"]["fill"])
    draw.text((10, 5), "下课提示", font=font(13), fill=(255, 255, 255, 255))
    draw.text((40, 70), "确认下课，还是暂时离开课堂？", font=font(15), fill=(40, 40, 40, 255))
    draw.rectangle((0, 0, 340, 176), outline=(180, 180, 180, 255))
    save(background, "notify", "提示底.png")
    for state, suffix in (("普通", ""), ("悬浮", "悬浮")):
        save(button((27, 26), None, state, radius=3, glyph=cross), "notify", f"关闭{suffix}.png")
    for name in ("确认下课", "暂时离开"):
        for state, suffix in (("普通", ""), ("悬浮", "悬浮"), ("点击", "点击")):
            save(button((65, 25), name, state, radius=4), "notify", f"{name}{suffix}.png")

    away = Image.new("RGBA", (320, 120), (0, 0, 0, 0))
    draw = ImageDraw.Draw(away)
    draw.rounded_rectangle((0, 0, 319, 119), radius=14, fill=(255, 255, 255, 210))
    draw.text((58, 42), "老师暂时离开", font=font(32), fill=(34, 58, 82, 255))
    save(away, "TeacherLeave.png")

    for name in ("开始上课", "正式下课"):
        for state, suffix in (("普通", ""), ("悬浮", "悬浮"), ("点击", "点击")):
            save(button((115, 42), name, state, radius=8), f"{name}{suffix}.png")


if __name__ == "__main__":
    os.makedirs(ROOT, exist_ok=True)
    header_buttons()
    close_config()
    demo_options()
    loading_gif()
    live_room()
