<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>drive</name>
    <message>
        <source>磁盘</source>
        <translation>Disk</translation>
    </message>
    <message>
        <source>USB 存储设备</source>
        <translation>USB storage device</translation>
    </message>
    <message>
        <source>NVMe 固态硬盘</source>
        <translation>NVMe SSD</translation>
    </message>
    <message>
        <source>USB 读卡器中的存储卡</source>
        <translation>Memory card in a USB reader</translation>
    </message>
    <message>
        <source>存储卡（电脑自带的读卡器）</source>
        <translation>Memory card (built-in reader)</translation>
    </message>
    <message>
        <source>回环设备（映像文件）</source>
        <translation>Loop device (image file)</translation>
    </message>
    <message>
        <source>硬盘（SATA/SCSI）</source>
        <translation>Hard disk (SATA/SCSI)</translation>
    </message>
    <message>
        <source>虚拟磁盘</source>
        <translation>Virtual disk</translation>
    </message>
    <message>
        <source>%1（%2）</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>%1（%2，%3）</source>
        <translation>%1 (%2, %3)</translation>
    </message>
    <message>
        <source>读卡器中的存储卡：%1</source>
        <translation>Memory card in a reader: %1</translation>
    </message>
    <message>
        <source>USB 读卡器</source>
        <translation>USB card reader</translation>
    </message>
    <message>
        <source>%1 卡</source>
        <translation>%1 card</translation>
    </message>
    <message>
        <source>存储</source>
        <translation>Memory</translation>
    </message>
    <message>
        <source>%1（电脑自带的读卡器）</source>
        <translation>%1 (built-in reader)</translation>
    </message>
    <message>
        <source>回环设备 %1</source>
        <translation>Loop device %1</translation>
    </message>
    <message>
        <source>回环设备 %1（映像 %2）</source>
        <translation>Loop device %1 (image %2)</translation>
    </message>
    <message>
        <source>硬盘</source>
        <translation>Hard disk</translation>
    </message>
    <message>
        <source>虚拟磁盘 %1</source>
        <translation>Virtual disk %1</translation>
    </message>
    <message>
        <source>当前以 %1 连接，速度上限约 %2；插到 %3 接口可更快</source>
        <translation>Connected at %1, limited to about %2; a %3 port is faster</translation>
    </message>
    <message>
        <source>（可能是连接所限：当前以 %1 连接，速度上限约 %2）</source>
        <translation>(perhaps limited by the link: connected at %1, at most about %2)</translation>
    </message>
    <message>
        <source>%1 连接，上限约 %2</source>
        <translation>%1 link, at most about %2</translation>
    </message>
    <message>
        <source>1.5 Mb/s（USB 1.x 低速）</source>
        <translation>1.5 Mb/s (USB 1.x Low Speed)</translation>
    </message>
    <message>
        <source>12 Mb/s（USB 1.1 全速）</source>
        <translation>12 Mb/s (USB 1.1 Full Speed)</translation>
    </message>
    <message>
        <source>480 Mb/s（USB 2.0 高速）</source>
        <translation>480 Mb/s (USB 2.0 High Speed)</translation>
    </message>
    <message>
        <source>5 Gb/s（USB 3.2 Gen 1）</source>
        <translation>5 Gb/s (USB 3.2 Gen 1)</translation>
    </message>
    <message>
        <source>10 Gb/s（USB 3.2 Gen 2）</source>
        <translation>10 Gb/s (USB 3.2 Gen 2)</translation>
    </message>
    <message>
        <source>20 Gb/s（USB 3.2 Gen 2×2）</source>
        <translation>20 Gb/s (USB 3.2 Gen 2×2)</translation>
    </message>
    <message>
        <source>Init The File Failure...</source>
        <translation>Could not create the work file.</translation>
    </message>
    <message>
        <source>设备</source>
        <translation>Device</translation>
    </message>
    <message>
        <source>类型</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>厂商</source>
        <translation>Vendor</translation>
    </message>
    <message>
        <source>型号</source>
        <translation>Model</translation>
    </message>
    <message>
        <source>序列号</source>
        <translation>Serial number</translation>
    </message>
    <message>
        <source>支持的 USB 版本</source>
        <translation>USB version</translation>
    </message>
    <message>
        <source>连接速度</source>
        <translation>Link speed</translation>
    </message>
    <message>
        <source>速度上限</source>
        <translation>Speed limit</translation>
    </message>
    <message>
        <source>USB 总线路径</source>
        <translation>USB bus path</translation>
    </message>
    <message>
        <source>块设备</source>
        <translation>Block device</translation>
    </message>
    <message>
        <source>整个设备</source>
        <translation>Whole device</translation>
    </message>
    <message>
        <source>映像文件</source>
        <translation>Image file</translation>
    </message>
    <message>
        <source>卷标</source>
        <translation>Label</translation>
    </message>
</context>
<context>
    <name>map</name>
    <message>
        <source>坏块检测</source>
        <translation>Bad block scan</translation>
    </message>
    <message>
        <source>黑块检测</source>
        <translation>Capacity check</translation>
    </message>
    <message>
        <source>全盘写满校验</source>
        <translation>Fill and verify</translation>
    </message>
    <message>
        <source>坏块</source>
        <translation>Bad block</translation>
    </message>
    <message>
        <source>超出真实容量</source>
        <translation>Beyond real capacity</translation>
    </message>
    <message>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>，</source>
        <translation>, </translation>
    </message>
    <message>
        <source>、</source>
        <translation>, </translation>
    </message>
    <message>
        <source>（最慢的一次写入 %1）</source>
        <translation> (slowest write %1)</translation>
    </message>
    <message>
        <source>磁盘&#x3000;%1</source>
        <translation>Drive: %1</translation>
    </message>
    <message>
        <source>容量&#x3000;%1（%2 字节）</source>
        <translation>Capacity: %1 (%2 bytes)</translation>
    </message>
    <message>
        <source>；真实容量只有约 %1 MiB</source>
        <translation>; real capacity only about %1 MiB</translation>
    </message>
    <message>
        <source>%1&#x3000;%2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>
&#x3000;&#x3000;</source>
        <translation>
    </translation>
    </message>
    <message>
        <source>进行中……</source>
        <translation>running…</translation>
    </message>
    <message numerus="yes">
        <source>详细文件测试&#x3000;写入 %1–%2 MB/s，读取 %3–%4 MB/s（%5K–%6K 的块，共 %7 种）</source>
        <translation>
            <numerusform>Block size test: write %1–%2 MB/s, read %3–%4 MB/s (%5K–%6K blocks, %7 size)</numerusform>
            <numerusform>Block size test: write %1–%2 MB/s, read %3–%4 MB/s (%5K–%6K blocks, %7 sizes)</numerusform>
        </translation>
    </message>
    <message>
        <source>还没有检测结果。</source>
        <translation>No results yet.</translation>
    </message>
    <message>
        <source>未测试</source>
        <translation>Not tested</translation>
    </message>
    <message>
        <source>未触及（检测有意不写）</source>
        <translation>Untouched (left alone on purpose)</translation>
    </message>
    <message>
        <source>完好（未测速）</source>
        <translation>Good (not timed)</translation>
    </message>
    <message>
        <source>完好 3–10 MB/s</source>
        <translation>Good 3–10 MB/s</translation>
    </message>
    <message>
        <source>完好 10–30 MB/s</source>
        <translation>Good 10–30 MB/s</translation>
    </message>
    <message>
        <source>完好 30–100 MB/s</source>
        <translation>Good 30–100 MB/s</translation>
    </message>
    <message>
        <source>完好 ≥ 100 MB/s</source>
        <translation>Good ≥ 100 MB/s</translation>
    </message>
    <message>
        <source>慢（有写入 &lt; 3 MB/s）</source>
        <translation>Slow (a write &lt; 3 MB/s)</translation>
    </message>
    <message>
        <source>虚标：超出真实容量</source>
        <translation>Fake: beyond real capacity</translation>
    </message>
    <message>
        <source>数据未能写回</source>
        <translation>Data not restored</translation>
    </message>
    <message>
        <source>写入</source>
        <translation>Write</translation>
    </message>
    <message>
        <source>读取</source>
        <translation>Read</translation>
    </message>
    <message>
        <source>写入 %1</source>
        <translation>write %1</translation>
    </message>
    <message>
        <source>读取 %1</source>
        <translation>read %1</translation>
    </message>
    <message>
        <source>未测速</source>
        <translation>not timed</translation>
    </message>
    <message>
        <source>磁盘图：%1</source>
        <translation>Drive map: %1</translation>
    </message>
    <message>
        <source>写入和读取速度随位置的变化</source>
        <translation>Write and read speed along the drive</translation>
    </message>
    <message>
        <source>详细文件测试：各种块大小的写入和读取速度</source>
        <translation>Block size test: write and read speed per block size</translation>
    </message>
    <message>
        <source>%1 写入 %2k/s</source>
        <translation>%1 write %2k/s</translation>
    </message>
    <message>
        <source>%1 读取 %2k/s</source>
        <translation>%1 read %2k/s</translation>
    </message>
    <message>
        <source>Korvane 磁盘报告 %1</source>
        <translation>Korvane drive report %1</translation>
    </message>
    <message>
        <source>Korvane 磁盘报告</source>
        <translation>Korvane drive report</translation>
    </message>
    <message>
        <source> · 设备 %1（%2 字节）</source>
        <translation> · device %1 (%2 bytes)</translation>
    </message>
    <message>
        <source>概要</source>
        <translation>Summary</translation>
    </message>
    <message>
        <source>磁盘</source>
        <translation>Drive</translation>
    </message>
    <message>
        <source>磁盘图</source>
        <translation>Drive map</translation>
    </message>
    <message>
        <source>每格是磁盘上的一段，从左上角的开头按行排到右下角的末尾；鼠标停在格子上可看到它的位置、速度和检测结果。</source>
        <translation>Each cell is one stretch of the drive, in rows from the start at the top left to the end at the bottom right; hover over a cell to see its place, speed and results.</translation>
    </message>
    <message>
        <source>速度曲线</source>
        <translation>Speed curve</translation>
    </message>
    <message>
        <source>详细文件测试</source>
        <translation>Block size test</translation>
    </message>
    <message>
        <source>块大小</source>
        <translation>Block size</translation>
    </message>
    <message>
        <source>写入 k/s</source>
        <translation>Write k/s</translation>
    </message>
    <message>
        <source>读取 k/s</source>
        <translation>Read k/s</translation>
    </message>
    <message>
        <source>结果列表</source>
        <translation>Result lines</translation>
    </message>
    <message numerus="yes">
        <source>（中间省略了 %1 行）</source>
        <translation>
            <numerusform>(%1 line left out here)</numerusform>
            <numerusform>(%1 lines left out here)</numerusform>
        </translation>
    </message>
    <message>
        <source>各段的位置数据</source>
        <translation>Where each stretch lies</translation>
    </message>
    <message>
        <source>起点（字节）</source>
        <translation>Start (bytes)</translation>
    </message>
    <message>
        <source>长度（字节）</source>
        <translation>Length (bytes)</translation>
    </message>
    <message>
        <source>写入 MB/s</source>
        <translation>Write MB/s</translation>
    </message>
    <message>
        <source>读取 MB/s</source>
        <translation>Read MB/s</translation>
    </message>
    <message>
        <source>结果</source>
        <translation>Result</translation>
    </message>
    <message>
        <source>完好</source>
        <translation>Good</translation>
    </message>
    <message>
        <source>原数据未能写回</source>
        <translation>Original data not restored</translation>
    </message>
    <message>
        <source>地址回绕（写到了别处）</source>
        <translation>Address wraps (written elsewhere)</translation>
    </message>
    <message>
        <source>读出全是零</source>
        <translation>Reads back as zeros</translation>
    </message>
    <message>
        <source>个别位变了</source>
        <translation>Some bits changed</translation>
    </message>
    <message>
        <source>读出的数据错乱</source>
        <translation>Reads back garbled</translation>
    </message>
    <message>
        <source>读不出</source>
        <translation>Unreadable</translation>
    </message>
    <message>
        <source>未触及</source>
        <translation>Untouched</translation>
    </message>
    <message>
        <source>真实容量</source>
        <translation>Real capacity</translation>
    </message>
    <message>
        <source>缓存结束</source>
        <translation>End of cache</translation>
    </message>
</context>
<context>
    <name>measure</name>
    <message>
        <source>小文件操作性能不好。</source>
        <translation>Small file work is slow.</translation>
    </message>
    <message>
        <source>小文件操作性能不错。</source>
        <translation>Small file work is fast.</translation>
    </message>
    <message>
        <source>在u盘上运行Nubo等应用程序时，会不太流畅。</source>
        <translation>Programs such as Nubo run from the stick will not be smooth.</translation>
    </message>
    <message>
        <source>在u盘上运行Nubo等应用程序时，流畅。</source>
        <translation>Programs such as Nubo run smoothly from the stick.</translation>
    </message>
    <message>
        <source>普通文件操作性能不好。</source>
        <translation>Ordinary file work is slow.</translation>
    </message>
    <message>
        <source>普通文件操作性能好。</source>
        <translation>Ordinary file work is fast.</translation>
    </message>
    <message>
        <source>拷贝如媒体视频大文件操作性能不好。</source>
        <translation>Copying large files such as videos is slow.</translation>
    </message>
    <message>
        <source>拷贝如媒体视频大文件操作性能优秀。</source>
        <translation>Copying large files such as videos is excellent.</translation>
    </message>
    <message>
        <source>正在测试中请耐心等候...</source>
        <translation>Testing, please wait...</translation>
    </message>
    <message>
        <source>%1kFiles:WriteFile-%2k/s-ReadFile-%3k/s</source>
        <translation>%1k files: write %2k/s, read %3k/s</translation>
    </message>
    <message>
        <source>OpenFile Failed</source>
        <translation>Could not open the file</translation>
    </message>
</context>
<context>
    <name>res</name>
    <message>
        <source>Korvane Version 1.0</source>
        <translation>Korvane Version 1.0</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>卷标：</source>
        <translation>Label:</translation>
    </message>
    <message>
        <source>文件系统：</source>
        <translation>File system:</translation>
    </message>
    <message>
        <source>可用空间：</source>
        <translation>Free space:</translation>
    </message>
    <message>
        <source>容量：</source>
        <translation>Capacity:</translation>
    </message>
    <message>
        <source>设备：</source>
        <translation>Device:</translation>
    </message>
    <message>
        <source>单击以上网址进入
Halvorin首页</source>
        <translation>Click the address above for
Halvorin&apos;s home page</translation>
    </message>
    <message>
        <source>请选择u盘要进行的文件类型测试</source>
        <translation>Choose the file tests to run</translation>
    </message>
    <message>
        <source>微小琐碎文件</source>
        <translation>Tiny files</translation>
    </message>
    <message>
        <source>应用程序文件操作</source>
        <translation>Application files</translation>
    </message>
    <message>
        <source>普通文件拷贝</source>
        <translation>Ordinary copying</translation>
    </message>
    <message>
        <source>媒体视频等大文件</source>
        <translation>Large media files</translation>
    </message>
    <message>
        <source>坏块和黑块检测</source>
        <translation>Bad block and capacity checks</translation>
    </message>
    <message>
        <source>坏块检测</source>
        <translation>Bad blocks</translation>
    </message>
    <message>
        <source>黑块检测</source>
        <translation>Capacity</translation>
    </message>
    <message>
        <source>全盘写满校验</source>
        <translation>Fill and verify</translation>
    </message>
    <message>
        <source>选择测试</source>
        <translation>Run tests</translation>
    </message>
    <message>
        <source>取消退出</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>详细文件测试</source>
        <translation>Block size test</translation>
    </message>
    <message>
        <source>放大查看</source>
        <translation>Enlarge</translation>
    </message>
    <message>
        <source>保存报告</source>
        <translation>Save report</translation>
    </message>
    <message>
        <source>About Korvane</source>
        <translation>About Korvane</translation>
    </message>
    <message>
        <source>Korvane</source>
        <translation>Korvane</translation>
    </message>
    <message>
        <source>&amp;About Korvane...</source>
        <translation>&amp;About Korvane...</translation>
    </message>
    <message>
        <source>历史：</source>
        <translation>History:</translation>
    </message>
    <message>
        <source>历史</source>
        <translation>History</translation>
    </message>
</context>
<context>
    <name>ui</name>
    <message>
        <source>u盘信息</source>
        <translation>Drive</translation>
    </message>
    <message>
        <source>u盘测试</source>
        <translation>Tests</translation>
    </message>
    <message>
        <source>磁盘图</source>
        <translation>Drive map</translation>
    </message>
    <message>
        <source>复制</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>Language / 语言</source>
        <translation>Language / 语言</translation>
    </message>
    <message>
        <source>跟随桌面的语言</source>
        <translation>Follow the desktop</translation>
    </message>
    <message>
        <source>下次启动 Korvane 时使用所选的语言。</source>
        <translation>Korvane uses the chosen language from its next start.</translation>
    </message>
    <message>
        <source>上次的检测被意外中断，下列磁盘上还有数据没有恢复：%1

按“确定”现在恢复（可能需要输入管理员密码）。</source>
        <translation>The last check was cut short; data on these drives is not restored yet:%1

Press OK to restore it now (an administrator password may be asked for).</translation>
    </message>
    <message>
        <source>数据恢复的结果：</source>
        <translation>Restoring the data:</translation>
    </message>
    <message>
        <source>测试 U 盘：驱动器信息、四种日常文件操作的速度、块大小测速、坏块和黑块检测。
Korvane tests the USB flash drive that holds PATH (its mount point or any folder on it).
Without PATH it tests the stick it is started from; started from anywhere else (installed, for instance) it offers the plugged-in sticks, or waits for one. It never tests the system disk.
Qt 的选项照常可用 (Qt&apos;s own options work as usual), e.g. -platform xcb|wayland, -display :0.</source>
        <translation>Korvane tests the USB flash drive that holds PATH (its mount point or any folder on it): the drive&apos;s facts, the speed of four everyday kinds of file work, speed by block size, a bad block scan and a capacity check.
Without PATH it tests the stick it is started from; started from anywhere else (installed, for instance) it offers the plugged-in sticks, or waits for one. It never tests the system disk.
Qt&apos;s own options work as usual, e.g. -platform xcb|wayland, -display :0.</translation>
    </message>
    <message>
        <source>显示此帮助并退出 (show this help and end)</source>
        <translation>show this help and end</translation>
    </message>
    <message>
        <source>显示版本并退出 (show the version and end)</source>
        <translation>show the version and end</translation>
    </message>
    <message>
        <source>要测试的 U 盘上的文件夹或挂载点 (a folder on the stick to test, or its mount point)</source>
        <translation>a folder on the stick to test, or its mount point</translation>
    </message>
    <message>
        <source>%1: %2
用 “%1 --help” 查看可用的选项 (see %1 --help).
</source>
        <translation>%1: %2
See &quot;%1 --help&quot; for the options.
</translation>
    </message>
    <message>
        <source>%1: 只能给出一个路径 (one PATH only): &apos;%2&apos;.
用 “%1 --help” 查看可用的选项 (see %1 --help).
</source>
        <translation>%1: one PATH only: &apos;%2&apos;.
See &quot;%1 --help&quot; for the options.
</translation>
    </message>
    <message>
        <source>%1: 找不到 (no such file or folder) &apos;%2&apos;: %3
用 “%1 --help” 查看用法 (see %1 --help).
</source>
        <translation>%1: no such file or folder &apos;%2&apos;: %3
See &quot;%1 --help&quot; for how to use it.
</translation>
    </message>
    <message>
        <source>U 盘 %1</source>
        <translation>USB drive %1</translation>
    </message>
    <message>
        <source>U 盘 %1（%2）</source>
        <translation>USB drive %1 (%2)</translation>
    </message>
    <message>
        <source>无法在%1的根目录里建立测试用的工作文件：%2。
请换一个 U 盘，或者由能写入它的用户运行 Korvane。</source>
        <translation>Could not create the test&apos;s work file in the top folder of %1: %2.
Use another stick, or run Korvane as a user who can write to it.</translation>
    </message>
    <message>
        <source>%1 没有挂载。请先挂载它（例如在文件管理器里打开它），再启动 Korvane。</source>
        <translation>%1 is not mounted. Mount it first (open it in the file manager, for instance), then start Korvane.</translation>
    </message>
    <message>
        <source>找不到“%1”（%2）。</source>
        <translation>&quot;%1&quot; not found (%2).</translation>
    </message>
    <message>
        <source>“%1”在系统盘（%2）上。
Korvane 只测试 U 盘，不在系统盘上做测试。请给出 U 盘上的一个文件夹（例如它的挂载点），或者不带参数启动 Korvane，从插入的 U 盘中选择。</source>
        <translation>&quot;%1&quot; is on the system disk (%2).
Korvane tests USB drives only, never the system disk. Give a folder on the stick (its mount point, for instance), or start Korvane without a path and choose from the sticks plugged in.</translation>
    </message>
    <message>
        <source>“%1”不在磁盘上（%2 文件系统没有磁盘设备），无法测试。请给出 U 盘上的一个文件夹。</source>
        <translation>&quot;%1&quot; is not on a disk (a %2 file system has no disk device), so it cannot be tested. Give a folder on the stick.</translation>
    </message>
    <message>
        <source>%1 在系统盘上，Korvane 不测试系统盘。</source>
        <translation>%1 is on the system disk; Korvane does not test the system disk.</translation>
    </message>
    <message>
        <source>U 盘 %1 已经不在了（可能已拔出）。</source>
        <translation>USB drive %1 is gone (unplugged, perhaps).</translation>
    </message>
    <message>
        <source>它是只读挂载的</source>
        <translation>it is mounted read-only</translation>
    </message>
    <message>
        <source>它是只读的</source>
        <translation>it is read-only</translation>
    </message>
    <message>
        <source>用户 %1 没有在那里写文件的权限（根目录属于 %2，权限 %3）</source>
        <translation>user %1 may not write there (the top folder belongs to %2, permissions %3)</translation>
    </message>
    <message>
        <source>Korvane - Choose a USB Drive</source>
        <translation>Korvane - Choose a USB Drive</translation>
    </message>
    <message>
        <source>插着几个 U 盘，请选择要测试的一个：</source>
        <translation>Several USB drives are plugged in. Choose the one to test:</translation>
    </message>
    <message>
        <source>U 盘</source>
        <translation>USB drives</translation>
    </message>
    <message>
        <source>卷标</source>
        <translation>Label</translation>
    </message>
    <message>
        <source>容量</source>
        <translation>Capacity</translation>
    </message>
    <message>
        <source>文件系统</source>
        <translation>File system</translation>
    </message>
    <message>
        <source>厂商和型号</source>
        <translation>Maker and model</translation>
    </message>
    <message>
        <source>挂载点</source>
        <translation>Mount point</translation>
    </message>
    <message>
        <source>测试</source>
        <translation>Test</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Korvane - Insert a USB Drive</source>
        <translation>Korvane - Insert a USB Drive</translation>
    </message>
    <message>
        <source>请插入要测试的 U 盘</source>
        <translation>Plug in the USB drive to test</translation>
    </message>
    <message>
        <source>Korvane 不测试系统盘。插入 U 盘、桌面把它挂载后，测试会自动开始。</source>
        <translation>Korvane does not test the system disk. Once a stick is plugged in and the desktop has mounted it, the test starts by itself.</translation>
    </message>
    <message>
        <source>设备</source>
        <translation>Device</translation>
    </message>
    <message>
        <source>不是磁盘设备（%1）</source>
        <translation>not a disk device (%1)</translation>
    </message>
    <message>
        <source>测试结果</source>
        <translation>Test results</translation>
    </message>
    <message>
        <source>u盘上有上次未完成的全盘写满校验留下的填充文件（已写入 %1）：勾选“全盘写满校验”后按“选择测试”，可以继续或删除</source>
        <translation>An unfinished fill and verify left its fill files on the stick (%1 written): tick &quot;Fill and verify&quot; and press &quot;Run tests&quot; to go on or delete them</translation>
    </message>
    <message>
        <source>还没有磁盘图。在“u盘测试”页运行坏块检测或黑块检测，这里会随检测一格一格地画出整个u盘。</source>
        <translation>No drive map yet. Run a bad block scan or a capacity check on the &quot;Tests&quot; page and the whole stick is drawn here, cell by cell, as it is checked.</translation>
    </message>
    <message>
        <source>图例</source>
        <translation>Legend</translation>
    </message>
    <message>
        <source>概要</source>
        <translation>Summary</translation>
    </message>
    <message>
        <source>速度曲线</source>
        <translation>Speed curve</translation>
    </message>
    <message>
        <source>详细文件测试的速度</source>
        <translation>Block size test speeds</translation>
    </message>
    <message>
        <source>各位置的写入和读取速度</source>
        <translation>Write and read speed by place</translation>
    </message>
    <message>
        <source>详细文件测试：各种块大小</source>
        <translation>Block size test: each block size</translation>
    </message>
    <message>
        <source>%1K 的块，%2 %3k/s（%4 MB/s）</source>
        <translation>%1K blocks, %2 %3k/s (%4 MB/s)</translation>
    </message>
    <message>
        <source>Korvane Drive Map</source>
        <translation>Korvane Drive Map</translation>
    </message>
    <message>
        <source>保存报告</source>
        <translation>Save report</translation>
    </message>
    <message>
        <source>网页报告 (*.html);;JSON 数据 (*.json)</source>
        <translation>Web page report (*.html);;JSON data (*.json)</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>报告未能保存到 %1（%2）</source>
        <translation>The report was not saved to %1 (%2)</translation>
    </message>
    <message>
        <source>报告已保存：
%1</source>
        <translation>Report saved:
%1</translation>
    </message>
    <message>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>选择测试</source>
        <translation>Run tests</translation>
    </message>
    <message>
        <source>测试过程会比较慢请耐心等候</source>
        <translation>The tests take a while; please wait</translation>
    </message>
    <message>
        <source>同时不要按其它按钮，避免中断....</source>
        <translation>Do not press other buttons meanwhile, so as not to interrupt them....</translation>
    </message>
    <message>
        <source>各位置的写入和读取速度（浅色：上次测试）</source>
        <translation>Write and read speed along the drive (faint: the last run)</translation>
    </message>
</context>
</TS>
