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
            save(button((32, 32), None, state, glyph=glyph), f"{name}-{state}.png")
    line = Image.new("RGBA", (2, 30), (255, 255, 255, 90))
    save(line, "线.png")


def hall_pictures():
    """The hall's background (a dark 40-pixel header over a light page area) and the program icon."""
    background = Image.new("RGBA", (1012, 656), (244, 246, 248, 255))
    draw = ImageDraw.Draw(background)
    draw.rectangle((0, 0, 1011, 39), fill=(38, 52, 64, 255))
    draw.text((14, 8), "Melno", font=font(18), fill=(255, 255, 255, 255))
    save(background, "bg.png")

    icon = Image.new("RGBA", (64, 64), (0, 0, 0, 0))
    draw = ImageDraw.Draw(icon)
    draw.rounded_rectangle((2, 2, 61, 61), radius=12, fill=STATES["普通"]["fill"])
    draw.ellipse((14, 36, 30, 50), fill=(255, 255, 255, 255))
    draw.rectangle((26, 12, 30, 44), fill=(255, 255, 255, 255))
    draw.polygon([(30, 12), (48, 18), (48, 26), (30, 20)], fill=(255, 255, 255, 255))
    save(icon, "melno.png")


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


def chat_panel_headers():
    """The live room's panel headers (background RGB(77, 112, 178)): the 40x40 hide button and the
    chat header's 80x40 discussion and online-list tabs. The normal picture has no state suffix."""
    header = {
        "": dict(fill=(72, 115, 192, 255), text=(255, 255, 255, 255)),
        "悬浮": dict(fill=(87, 135, 220, 255), text=(255, 255, 255, 255)),
        "点击": dict(fill=(50, 84, 150, 255), text=(225, 225, 225, 255)),
        "不可用": dict(fill=(150, 160, 176, 255), text=(230, 230, 230, 255)),
    }
    for state in header:
        save(button((40, 40), None, state, radius=0, glyph=minus, palette=header), f"最小化{state}.png")
    for name in ("讨论区", "在线列表"):
        for state in ("", "悬浮", "点击"):
            image = button((80, 40), None, state, radius=0, palette=header)
            draw = ImageDraw.Draw(image)
            f = font(15)
            box = draw.textbbox((0, 0), name, font=f)
            draw.text(((80 - (box[2] - box[0])) / 2 - box[0], (40 - (box[3] - box[1])) / 2 - box[1]), name, font=f,
                      fill=header[state]["text"])
            save(image, f"{name}{state}.png")


def speaker_glyph(draw, w, h, colour, muted):
    """A loudspeaker with sound waves, or with a red cross when muted."""
    draw.polygon([(w * 0.2, h * 0.4), (w * 0.34, h * 0.4), (w * 0.52, h * 0.22), (w * 0.52, h * 0.78),
                  (w * 0.34, h * 0.6), (w * 0.2, h * 0.6)], fill=colour)
    if muted:
        draw.line((w * 0.6, h * 0.36, w * 0.84, h * 0.64), fill=(230, 60, 60, 255), width=3)
        draw.line((w * 0.84, h * 0.36, w * 0.6, h * 0.64), fill=(230, 60, 60, 255), width=3)
    else:
        for r in (0.14, 0.26):
            draw.arc((w * (0.52 - r), h * (0.5 - r), w * (0.52 + r), h * (0.5 + r)), -50, 50, fill=colour, width=2)


def microphone_glyph(draw, w, h, colour, muted):
    """A microphone on its stand, crossed out in red when muted."""
    draw.rounded_rectangle((w * 0.4, h * 0.18, w * 0.6, h * 0.56), radius=w * 0.1, fill=colour)
    draw.arc((w * 0.3, h * 0.3, w * 0.7, h * 0.66), 0, 180, fill=colour, width=2)
    draw.line((w * 0.5, h * 0.66, w * 0.5, h * 0.8), fill=colour, width=2)
    draw.line((w * 0.38, h * 0.8, w * 0.62, h * 0.8), fill=colour, width=2)
    if muted:
        draw.line((w * 0.25, h * 0.2, w * 0.75, h * 0.82), fill=(230, 60, 60, 255), width=3)


def volume_controls():
    """The volume panels' buttons (35 x 35, normal and hover, each also muted), the pop-up's back
    (51 x 134, opaque, a groove from 13 pixels below the top to 18 above the bottom) and its thumb
    (51 x 18: a knob across the groove, transparent at its sides)."""
    for name, glyph in (("Volume", speaker_glyph), ("Mic", microphone_glyph)):
        for muted, prefix in ((False, name + "Tool"), (True, "Ban" + name)):
            for hover, suffix in ((False, ""), (True, "On")):
                image = Image.new("RGBA", (35, 35), (0, 0, 0, 0))
                draw = ImageDraw.Draw(image)
                fill = STATES["悬浮" if hover else "普通"]["fill"]
                draw.ellipse((1, 1, 33, 33), fill=fill)
                glyph(draw, 35, 35, (255, 255, 255, 255), muted)
                save(image, prefix + suffix + ".png")
    back = Image.new("RGBA", (51, 134), (40, 58, 82, 255))
    draw = ImageDraw.Draw(back)
    draw.rectangle((0, 0, 50, 133), outline=(90, 110, 140, 255))
    draw.rounded_rectangle((23, 13, 27, 115), radius=2, fill=(120, 140, 170, 255))
    save(back, "VolunmAdjust.png")
    thumb = Image.new("RGBA", (51, 18), (0, 0, 0, 0))
    ImageDraw.Draw(thumb).rounded_rectangle((13, 2, 37, 15), radius=6, fill=(52, 186, 196, 255))
    save(thumb, "VolunmAdjustControl.png")


def score_viewer():
    """The score viewer: the host's background "OpernBg.png" in "Skin", and in "Skin/曲谱" the empty
    view, the close, collect, praise, maximise and restore buttons."""
    folder = "曲谱"
    host = Image.new("RGBA", (665, 465), (58, 62, 70, 255))
    draw = ImageDraw.Draw(host)
    for y in range(0, 465, 24):
        draw.line((0, y, 664, y), fill=(66, 70, 78, 255))
    save(host, "OpernBg.png")

    empty = Image.new("RGBA", (665, 465), (236, 232, 222, 255))
    draw = ImageDraw.Draw(empty)
    for k in range(5):
        y = 190 + k * 12
        draw.line((200, y, 465, y), fill=(150, 140, 120, 255), width=2)
    draw.ellipse((300, 214, 322, 232), fill=(90, 80, 70, 255))
    draw.line((320, 222, 320, 168), fill=(90, 80, 70, 255), width=3)
    draw.text((262, 270), "暂无曲谱", font=font(24), fill=(120, 110, 100, 255))
    save(empty, folder, "OpernBg.png")

    def frame(shrink):
        def paint(draw, w, h, colour):
            inset = 0.34 if shrink else 0.24
            draw.rectangle((w * inset, h * inset, w * (1 - inset), h * (1 - inset)), outline=colour, width=2)
        return paint

    for suffix, state in (("", "普通"), ("悬浮", "悬浮"), ("点击", "点击")):
        save(button((72, 27), "收藏", state), folder, f"收藏{suffix}.png")
        save(button((57, 27), "赞", state), folder, f"赞{suffix}.png")
        save(button((27, 26), None, state, glyph=frame(False)), folder, f"放大{suffix}.png")
        save(button((27, 26), None, state, glyph=frame(True)), folder, f"缩小{suffix}.png")
    save(button((36, 36), None, "普通", radius=18, glyph=cross), folder, "关闭.png")
    save(button((36, 36), None, "悬浮", radius=18, glyph=cross), folder, "关闭悬浮.png")
    save(button((72, 27), "已收藏", "悬浮", palette=CHECKED_STATES), folder, "已收藏悬浮.png")
    save(button((57, 27), "已赞", "悬浮", palette=CHECKED_STATES), folder, "已赞悬浮.png")


def answer_card():
    """The live room's answer card: its back plates (366 x 147, alpha), the close cross, the option
    boxes and the submit, publish and next-question buttons, under the names the card loads."""
    def plate(title, body):
        image = Image.new("RGBA", (366, 147), (0, 0, 0, 0))
        draw = ImageDraw.Draw(image)
        draw.rounded_rectangle((0, 0, 365, 146), radius=10, fill=(36, 44, 56, 230), outline=(80, 150, 170, 255))
        draw.text((16, 10), title, font=font(14), fill=(230, 230, 230, 255))
        body(draw)
        return image

    def letters(draw):
        for x, letter in zip((33, 117, 194, 271), "ABCD"):
            draw.text((x + 26, 47), letter, font=font(15), fill=(230, 230, 230, 255))

    save(plate("答题卡", letters), "cardback.png")
    save(plate("正确答案", lambda draw: draw.rounded_rectangle((150, 66, 210, 109), radius=8,
                                                             outline=(17, 224, 127, 255), width=2)),
         "CorrectAnswerBack.png")
    for name, state in (("cancelNormal", "普通"), ("cancelOn", "悬浮")):
        save(button((20, 20), None, state, radius=4, glyph=cross), f"{name}.png")
    box = {"checkNormal": ("普通", STATES), "checkOn": ("悬浮", STATES),
           "checkSel": ("普通", CHECKED_STATES), "checkSelOn": ("悬浮", CHECKED_STATES)}
    for name, (state, palette) in box.items():
        image = button((19, 18), None, state, radius=4, palette=palette)
        if palette is CHECKED_STATES:
            ImageDraw.Draw(image).line([(4, 9), (8, 13), (15, 4)], fill=(255, 255, 255, 255), width=2)
        save(image, f"{name}.png")
    for prefix, label, names in (("AnswerQu", "答题", ("Normal", "Hover", "Click", "Disbale")),
                                 ("PubAnswer", "发布", ("Normal", "Hover", "Click", "Disable")),
                                 ("NextQue", "下一题", ("Normal", "Hover", None, "Disable"))):
        for state, name in zip(STATES, names):
            if name:
                save(button((76, 33), label, state), f"{prefix}{name}.png")


def page_arrows():
    """The page arrows of the courseware display and the score viewer: a round 32-pixel button with
    a white arrow head, pointing left ("上一页") or right ("下一页"), and the page counter's
    background "数字背景.png"."""
    fills = {"": (0, 0, 0, 110), "悬浮": (0, 0, 0, 160), "点击": (0, 0, 0, 210)}
    for name, direction in (("上一页", -1), ("下一页", 1)):
        for state, fill in fills.items():
            image = Image.new("RGBA", (32, 32), (0, 0, 0, 0))
            draw = ImageDraw.Draw(image)
            draw.ellipse((0, 0, 31, 31), fill=fill)
            tip, back = 16 + 6 * direction, 16 - 5 * direction
            draw.polygon([(tip, 16), (back, 8), (back, 24)], fill=(255, 255, 255, 255))
            save(image, name + state + ".png")
    counter = Image.new("RGBA", (52, 32), (0, 0, 0, 0))
    ImageDraw.Draw(counter).rounded_rectangle((0, 0, 51, 31), radius=8, fill=(0, 0, 0, 110))
    save(counter, "数字背景.png")


def envelope(draw, w, h, colour):
    draw.rectangle((w * 0.25, h * 0.32, w * 0.75, h * 0.68), outline=colour, width=2)
    draw.line((w * 0.25, h * 0.32, w / 2, h * 0.52, w * 0.75, h * 0.32), fill=colour, width=2)


def square(draw, w, h, colour):
    draw.rectangle((w * 0.3, h * 0.3, w * 0.7, h * 0.7), outline=colour, width=2)


def live_room():
    """The live room: the title bar's buttons, the teacher's leave box in "notify", the picture a
    student sees while the teacher is away, and the tool bar's start and end of the class."""
    header = {"普通": "", "悬浮": "悬浮", "点击": "点击", "不可用": "不可用"}
    # "最小化…" is the panel headers' hide button, drawn with them.
    for name, glyph in (("消息", envelope), ("最大化", square), ("设置", gear)):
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
def tool_bar():
    """The live room's tool bar: its strip and the metronome's backdrop, the tempo and beat buttons,
    the beat pictures, the metronome's start and stop, the room's tools and the recording's buttons."""
    strip = Image.new("RGBA", (840, 100), (41, 58, 76, 255))
    draw = ImageDraw.Draw(strip)
    draw.line((0, 0, 839, 0), fill=(90, 110, 130, 255))
    save(strip, "工具底.png")
    backdrop = Image.new("RGBA", (470, 94), (0, 0, 0, 0))
    draw = ImageDraw.Draw(backdrop)
    draw.rounded_rectangle((0, 0, 469, 93), radius=10, fill=(56, 78, 100, 255))
    save(backdrop, "节拍器底图.png")

    plain = (("普通", ""), ("悬浮", "悬浮"), ("点击", "点击"))
    dashed = (("普通", ""), ("悬浮", "-悬浮"), ("点击", "-点击"), ("不可用", "-不可用"))
    for name, label, size in (("减速度", "-", (25, 23)), ("加速度", "+", (25, 23)),
                              ("42拍", "2/4", (61, 32)), ("43拍", "3/4", (61, 32)),
                              ("44拍", "4/4", (61, 32)), ("86拍", "6/8", (61, 32)),
                              ("开始", "开始", (92, 74)), ("暂停", "停止", (92, 74)),
                              ("完整节拍器", "节拍器", (84, 32)), ("答题器", "答题器", (84, 32)),
                              ("曲谱中心", "曲谱", (84, 32)), ("切换课件", "课件", (84, 32)),
                              ("完成录制", "开始", (55, 30))):
        for state, suffix in plain:
            save(button(size, label, state, radius=5), f"{name}{suffix}.png")
    for state, suffix in (("普通", "正常"), ("悬浮", "悬浮"), ("点击", "点击")):
        save(button((55, 30), "结束", state, radius=5, palette=CHECKED_STATES), f"正在录制{suffix}.png")
    for name, label, size, palette in (("开始录制", "开始录制", (125, 30), None),
                                       ("录制终止", "结束", (58, 30), CHECKED_STATES),
                                       ("录制暂停", "暂停", (55, 30), None),
                                       ("继续录制按钮", "继续", (55, 30), CHECKED_STATES)):
        for state, suffix in dashed:
            save(button(size, label, state, radius=5, palette=palette), f"{name}{suffix}.png")
    for name, label in (("42", "2/4"), ("43", "3/4"), ("44", "4/4"), ("86", "6/8")):
        save(button((44, 22), label, "普通", radius=4, palette=CHECKED_STATES), f"{name}.png")


def display_area():
    """The display area's floating pop-ups: the layout switcher's two buttons ("双屏模式" side by
    side, "大小窗模式" big/small, 87 x 70) and the swap button ("切换", 50 x 50)."""
    def side_by_side(draw, w, h, colour):
        draw.rectangle((w * 0.14, h * 0.28, w * 0.47, h * 0.72), outline=colour, width=3)
        draw.rectangle((w * 0.53, h * 0.28, w * 0.86, h * 0.72), outline=colour, width=3)

    def big_small(draw, w, h, colour):
        draw.rectangle((w * 0.14, h * 0.22, w * 0.86, h * 0.78), outline=colour, width=3)
        draw.rectangle((w * 0.18, h * 0.52, w * 0.44, h * 0.74), fill=colour)

    def swap(draw, w, h, colour):
        draw.line((w * 0.22, h * 0.36, w * 0.74, h * 0.36), fill=colour, width=3)
        draw.polygon([(w * 0.80, h * 0.36), (w * 0.64, h * 0.24), (w * 0.64, h * 0.48)], fill=colour)
        draw.line((w * 0.26, h * 0.64, w * 0.78, h * 0.64), fill=colour, width=3)
        draw.polygon([(w * 0.20, h * 0.64), (w * 0.36, h * 0.52), (w * 0.36, h * 0.76)], fill=colour)

    for name, glyph, size in (("双屏模式", side_by_side, (87, 70)), ("大小窗模式", big_small, (87, 70)),
                              ("切换", swap, (50, 50))):
        for state, suffix in (("普通", ""), ("悬浮", "悬浮"), ("点击", "点击")):
            save(button(size, None, state, radius=8, glyph=glyph), f"{name}{suffix}.png")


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
    hall_pictures()
    close_config()
    demo_options()
    loading_gif()
    chat_panel_headers()
    volume_controls()
    page_arrows()
    score_viewer()
    answer_card()
    live_room()
    tool_bar()
    display_area()
    media_player()
