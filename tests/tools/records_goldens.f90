! Writes the unformatted sequential files that tests/base/records_test.cpp compares with, as
! gfortran writes them. records_goldens.sh builds it three times: with the default subrecord
! length, and with -fmax-subrecord-length=8 and =12 so that records are split.
!   ./records_goldens plain DIR | split8 DIR | split12 DIR
program records_goldens
  implicit none
  character(len=16) :: mode
  character(len=256) :: dir
  integer :: u, k
  integer(4) :: i4(7) = [1, 2, 3, 4, 5, 6, 7]
  real(8) :: r8(3) = [1.0d0, 2.0d0, 3.0d0]
  call get_command_argument(1, mode)
  call get_command_argument(2, dir)
  select case (trim(mode))
  case ('plain')
    open(newunit=u, file=trim(dir)//'/records_plain.bin', form='unformatted', status='replace')
    write(u) 7_4
    write(u) -5_8
    write(u) 1.5d0
    write(u) i4(1:5)
    write(u) [0.1, 2.5]
    write(u) 'ija4'
    write(u) 3_4, 2.5d0, -1.25, 'text', 2_8**40
    write(u)
    write(u) -1_4
    close(u)
  case ('split8', 'split12')
    open(newunit=u, file=trim(dir)//'/records_'//trim(mode)//'.bin', form='unformatted', &
         status='replace')
    do k = 0, 7
      write(u) i4(1:k)
    end do
    write(u) r8
    write(u) 9_4, r8(1:2)
    close(u)
  end select
end program records_goldens
